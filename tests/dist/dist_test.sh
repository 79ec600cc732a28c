#!/usr/bin/env bash
# The release archives of `make dist` as a user meets them:
#
#   tests/dist/dist_test.sh DIST_DIR WINEPREFIX
#
# 1. DIST_DIR holds the three archives of one version and SHA256SUMS, which
#    `sha256sum -c` accepts; the version is the source tree's, and the
#    unpacked ctutil prints it.
# 2. Each archive holds exactly the files a user needs, in the order of their
#    names, all with the commit's time; the Linux archive's entries belong
#    to 0/0. The Windows text files end their lines with CR LF.
# 3. The executables of both ZIPs are of their archive's machine type,
#    import only DLLs every Windows has (tests/windows/check_pe.cmake) and
#    carry no time stamp.
# 4. The x64 ZIP unpacked into an empty folder (with a space in its name):
#    its run-example.bat, run under Wine (in WINEPREFIX), ends with status 0,
#    and the listing and the three CT files it leaves are those that the
#    Linux archive's run-example.sh leaves, unpacked likewise.
# 5. guide.html in headless Chromium: every link within the page lands on an
#    element of that id, no link leads to a file that is not in the page, it
#    has a table of contents, and it loads nothing from anywhere. The same
#    check finds the faults of a small page made to have them.
set -euo pipefail
export LC_ALL=C TZ=UTC

if [ $# -ne 2 ]; then
  echo "usage: $0 DIST_DIR WINEPREFIX" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "$1" && pwd)
prefix=$(mkdir -p "$2" && cd "$2" && pwd)
browser=/usr/bin/chromium
wine=/usr/lib/wine/wine64

failures=0
passes=0
fail() { echo "test-dist: FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "test-dist: ok: $*"; passes=$((passes + 1)); }
stop() { echo "test-dist: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- 1. The set of archives and its sums ----------------------------------------
version=$(cmake -DSOURCE="$root" -P "$root/cmake/build_version.cmake")
base=dad_avaz-$version
x64=$base-win-x64
x86=$base-win-x86
linux=$base-linux-x86_64
expected_files=$(printf '%s\n' SHA256SUMS "$x64.zip" "$x86.zip" "$linux.tar.gz" | sort)
actual_files=$(cd "$dist" && find . -maxdepth 1 -type f -printf '%f\n' | sort)
if [ "$actual_files" = "$expected_files" ]; then
  pass "build-dist holds the archives of version $version and SHA256SUMS"
else
  stop "build-dist holds $(echo "$actual_files" | tr '\n' ' ')instead of $(echo "$expected_files" | tr '\n' ' ')(make dist again?)"
fi
if [ "$(cut -d' ' -f3 "$dist/SHA256SUMS" | sort)" = "$(grep -v SHA256SUMS <<< "$expected_files")" ] &&
  (cd "$dist" && sha256sum --quiet -c SHA256SUMS); then
  pass "SHA256SUMS names the three archives and sha256sum -c accepts them"
else
  fail "SHA256SUMS does not match the archives"
fi

# Where each archive is unpacked.
declare -A unpacked=([$x64]="$work/x64 run" [$x86]="$work/x86")
unzip -q "$dist/$x64.zip" -d "${unpacked[$x64]}"
unzip -q "$dist/$x86.zip" -d "${unpacked[$x86]}"
mkdir -p "$work/linux run"
tar -xzf "$dist/$linux.tar.gz" -C "$work/linux run"
got=$("$work/linux run/$linux/ctutil" --version)
if [ "$got" = "ctutil $version (DAD_AVAZ V7.02e)" ]; then
  pass "the unpacked ctutil --version prints the archive's version: $got"
else
  fail "the unpacked ctutil --version prints '$got'"
fi
if "$work/linux run/$linux/dad_avaz" --version | grep -qx 'RSQ/KPL DAD_AVAZ V7.02e Driver initialisation'; then
  pass "the generator's banner keeps its product version"
else
  fail "the generator's banner changed"
fi

# --- 2. What each archive holds --------------------------------------------------
# $1 folder, $2 programs' suffix, $3 example script: the entries, sorted.
entries() {
  printf '%s\n' "$1/LICENSE.txt" "$1/README.txt" "$1/ctutil$2" "$1/dad_avaz$2" \
    "$1/example/shared/ct/kpl.ct" "$1/example/shared/ct/rsq.ct" "$1/example/tankfarm.txt" \
    "$1/guide.html" "$1/map.html" "$1/licenses/nlohmann-json.txt" "$1/$3"
  if [ "$2" = .exe ]; then
    printf '%s\n' "$1/licenses/gcc-runtime.txt" "$1/licenses/mingw-w64-runtime.txt"
  fi
}
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
for zip in "$x64" "$x86"; do
  listed=$(unzip -Z1 "$dist/$zip.zip")
  if [ "$listed" = "$(entries "$zip" .exe run-example.bat | sort)" ]; then
    pass "$zip.zip holds the programs, guide, map, example, README and licences, in order"
  else
    fail "$zip.zip holds otherwise:"$'\n'"$(diff <(entries "$zip" .exe run-example.bat | sort) <(echo "$listed"))"
  fi
  # ZIP times count in steps of two seconds, in local time (here UTC).
  times=$(zipinfo -T "$dist/$zip.zip" | awk '/^-/ { print $(NF - 1) }' | sort -u)
  seconds=$(date -d "$(sed -E 's/(....)(..)(..)\.(..)(..)(..)/\1-\2-\3 \4:\5:\6/' <<< "$times")" +%s 2> /dev/null || echo 0)
  offset=$((seconds - epoch))
  if [ "$(wc -l <<< "$times")" -eq 1 ] && [ "${offset#-}" -le 2 ]; then
    pass "$zip.zip: every entry carries the commit's time ($times)"
  else
    fail "$zip.zip: entry times $(echo "$times" | tr '\n' ' ')are not the commit's ($(date -d "@$epoch" +%Y%m%d.%H%M%S))"
  fi
  for text in README.txt run-example.bat; do
    file="${unpacked[$zip]}/$zip/$text"
    if [ -s "$file" ] && [ "$(grep -c $'\r$' "$file")" = "$(wc -l < "$file")" ]; then
      pass "$zip.zip: $text ends every line with CR LF"
    else
      fail "$zip.zip: $text does not end every line with CR LF"
    fi
  done
done
listed=$(tar -tzf "$dist/$linux.tar.gz" | grep -v '/$')
if [ "$listed" = "$(entries "$linux" "" run-example.sh | sort)" ]; then
  pass "$linux.tar.gz holds the programs, guide, map, example, README and licences, in order"
else
  fail "$linux.tar.gz holds otherwise:"$'\n'"$(diff <(entries "$linux" "" run-example.sh | sort) <(echo "$listed"))"
fi
owners_times=$(tar --full-time --numeric-owner -tvzf "$dist/$linux.tar.gz" | awk '{ print $2, $4, $5 }' | sort -u)
if [ "$owners_times" = "0/0 $(date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" ]; then
  pass "$linux.tar.gz: every entry belongs to 0/0 and carries the commit's time"
else
  fail "$linux.tar.gz: entries carry $(echo "$owners_times" | tr '\n' ';')"
fi

# --- 3. Machine types and imports of the executables ----------------------------
# The archive, its tools' prefix and the executables' format.
pe_cases=("$x64 x86_64-w64-mingw32 pei-x86-64" "$x86 i686-w64-mingw32 pei-i386")
for pe_case in "${pe_cases[@]}"; do
  read -r zip triple format <<< "$pe_case"
  for program in dad_avaz ctutil; do
    if report=$(cmake -DOBJDUMP="$triple-objdump" -DFILE="${unpacked[$zip]}/$zip/$program.exe" -DFORMAT="$format" \
      -P "$root/tests/windows/check_pe.cmake" 2>&1); then
      pass "$zip/$program.exe is $format and imports only system DLLs: $(sed "s/DLL Name: //g; s/;/, /g" <<< "${report##*imports: }")"
    else
      fail "$zip/$program.exe: $report"
    fi
    # No time of the build in the header: two builds give the same bytes.
    stamp=$("$triple-objdump" -p "${unpacked[$zip]}/$zip/$program.exe" | sed -n 's/^Time\/Date[[:space:]]*//p')
    if [ "$stamp" = "Thu Jan  1 00:00:00 1970" ]; then
      pass "$zip/$program.exe carries no link time"
    else
      fail "$zip/$program.exe carries the time stamp $stamp"
    fi
  done
done

# --- 4. The x64 ZIP's example under Wine, against the Linux archive's ------------
fixed_layout=()
if setarch -R true 2> /dev/null; then fixed_layout=(setarch -R); fi
status=0
(cd "$work/x64 run/$x64" && unset CVAPP CVROOT CVCODEPAGE &&
  "${fixed_layout[@]}" env WINEPREFIX="$prefix" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" \
    "$wine" cmd /c run-example.bat /nopause < /dev/null > "$work/wine-run.txt" 2>&1) || status=$?
if [ $status -eq 0 ]; then
  pass "run-example.bat ends with status 0 under Wine in the unpacked x64 ZIP"
else
  fail "run-example.bat ended with status $status under Wine:"$'\n'"$(cat "$work/wine-run.txt")"
fi
status=0
(cd "$work/linux run/$linux" && unset CVAPP CVROOT CVCODEPAGE && ./run-example.sh > "$work/linux-run.txt" 2>&1) || status=$?
[ $status -eq 0 ] || fail "run-example.sh ended with status $status:"$'\n'"$(cat "$work/linux-run.txt")"

# The listing names the plant's folder; each run's is replaced by $PLANT and
# the Windows line ends by LF.
windows_plant="Z:$(sed 's|/|\\|g' <<< "$work/x64 run/$x64/example")"
normal_listing() {
  # The path goes through the environment: awk -v would take its backslashes
  # for escapes.
  tr -d '\r' < "$1" | PLANT_PATH=$2 awk '{
    plant = ENVIRON["PLANT_PATH"]
    while ((at = index($0, plant)) > 0) $0 = substr($0, 1, at - 1) "$PLANT" substr($0, at + length(plant))
    print
  }'
}
normal_listing "$work/x64 run/$x64/example/listing.txt" "$windows_plant" > "$work/listing-windows.txt" || true
normal_listing "$work/linux run/$linux/example/listing.txt" "$work/linux run/$linux/example" > "$work/listing-linux.txt" || true
if [ -s "$work/listing-linux.txt" ] && cmp -s "$work/listing-windows.txt" "$work/listing-linux.txt"; then
  pass "the Windows listing is the Linux one (but for line ends and the plant's path)"
else
  fail "the listings differ (--- Linux, +++ Windows):"$'\n'"$(diff -u "$work/listing-linux.txt" "$work/listing-windows.txt" || true)"
fi
for ct in kpl kplrsq rsq; do
  if [ -f "$work/linux run/$linux/example/shared/ct/$ct.ct" ] &&
    cmp -s "$work/x64 run/$x64/example/shared/ct/$ct.ct" "$work/linux run/$linux/example/shared/ct/$ct.ct"; then
    pass "$ct.ct of the Windows run is that of the Linux run, byte for byte"
  else
    fail "$ct.ct differs between the Windows and the Linux run"
  fi
done

# --- 5. guide.html in headless Chromium ------------------------------------------
# The page is loaded in a frame of a checking page, which writes what it
# found into its #result element; the DOM Chromium dumps is read back.
cat > "$work/check-page.html" <<'EOF'
<!doctype html>
<meta charset="utf-8">
<div id="result" data-state="waiting"></div>
<script>
const frame = document.createElement('iframe');
frame.src = location.hash.slice(1);
frame.addEventListener('load', () => {
  const doc = frame.contentDocument;
  const result = document.getElementById('result');
  const broken = [];
  const loads = [];
  let internal = 0;
  for (const a of doc.querySelectorAll('a[href]')) {
    const href = a.getAttribute('href');
    if (href.startsWith('#')) {
      internal++;
      if (!doc.getElementById(decodeURIComponent(href.slice(1)))) broken.push(href);
    } else if (!/^(https?|mailto):/.test(href)) {
      broken.push(href);  // a file beside the page, which the archive lacks
    }
  }
  // What the page would load: every address an element or a style names,
  // and what the browser fetched for it.
  for (const el of doc.querySelectorAll('[src], link[href], object[data], [srcset], [poster]')) {
    const url = el.getAttribute('src') || el.getAttribute('href') || el.getAttribute('data') ||
                el.getAttribute('srcset') || el.getAttribute('poster');
    if (!url.startsWith('data:')) loads.push(url);
  }
  for (const sheet of doc.styleSheets) {
    for (const rule of sheet.cssRules) {
      for (const m of rule.cssText.matchAll(/url\("?([^")]*)/g)) if (!m[1].startsWith('data:')) loads.push(m[1]);
    }
  }
  for (const entry of frame.contentWindow.performance.getEntriesByType('resource')) loads.push(entry.name);
  result.dataset.internal = internal;
  result.dataset.broken = broken.join(' ');
  result.dataset.loads = loads.join(' ');
  result.dataset.toc = doc.querySelectorAll('#TOC a[href^="#"]').length;
  result.dataset.state = 'done';
});
document.body.appendChild(frame);
</script>
EOF
# A page with one fault of each kind, for the check itself.
cat > "$work/faulty.html" <<'EOF'
<!doctype html>
<title>faulty</title>
<h1 id="here">here</h1>
<a href="#here">fine</a> <a href="#nowhere">broken</a> <a href="other.md">a file</a>
<img src="http://192.0.2.1/picture.png" alt="from outside">
EOF

chromium_dom() {
  local profile
  profile=$(mktemp -d "$work/profile.XXXXXX")
  timeout -k 10 120 "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync --disable-extensions \
    --disable-default-apps --mute-audio --allow-file-access-from-files --user-data-dir="$profile" \
    --virtual-time-budget=10000 --dump-dom "file://$work/check-page.html#$1" 2>> "$work/chromium.log"
  rm -rf "$profile"
}
result_attr() {
  grep -o '<div id="result"[^>]*>' "$1" | sed -n "s/.* data-$2=\"\\([^\"]*\\)\".*/\\1/p"
}

chromium_dom faulty.html > "$work/faulty-dom.html" || true
if [ "$(result_attr "$work/faulty-dom.html" state)" = done ] &&
  [ "$(result_attr "$work/faulty-dom.html" broken)" = "#nowhere other.md" ] &&
  case "$(result_attr "$work/faulty-dom.html" loads)" in http://192.0.2.1/picture.png*) true ;; *) false ;; esac; then
  pass "the page check finds a broken anchor, a link to a missing file and a load from outside"
else
  fail "the page check misses faults: $(grep -o '<div id="result"[^>]*>' "$work/faulty-dom.html" || cat "$work/chromium.log")"
fi

cp "$work/x64 run/$x64/guide.html" "$work/guide.html"
chromium_dom guide.html > "$work/guide-dom.html" || true
state=$(result_attr "$work/guide-dom.html" state)
internal=$(result_attr "$work/guide-dom.html" internal)
broken=$(result_attr "$work/guide-dom.html" broken)
loads=$(result_attr "$work/guide-dom.html" loads)
toc=$(result_attr "$work/guide-dom.html" toc)
if [ "$state" = done ] && [ "${internal:-0}" -gt 20 ] && [ -z "$broken" ]; then
  pass "guide.html: all $internal links within the page land on an anchor"
else
  fail "guide.html: state '$state', $internal links within the page, broken: $broken"
fi
if [ "$state" = done ] && [ -z "$loads" ]; then
  pass "guide.html loads nothing: styles and pictures are inside it"
else
  fail "guide.html loads $loads"
fi
if [ "${toc:-0}" -ge 12 ]; then
  pass "guide.html has a table of contents ($toc entries)"
else
  fail "guide.html has a table of contents of ${toc:-0} entries"
fi

if [ $failures -ne 0 ]; then
  echo "test-dist: $failures failed, $passes passed" >&2
  exit 1
fi
echo "test-dist: all $passes checks passed"
