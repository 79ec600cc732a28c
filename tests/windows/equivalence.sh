#!/usr/bin/env bash
# The Windows executable (under Wine) and the POSIX program, run on the same
# plant with the same arguments, write byte-identical kplrsq.ct and rsq.ct and
# print the same listing apart from line ends (CR LF on Windows) and the lines
# that show the application directory in each platform's notation.
#
#   equivalence.sh fixture WORK POSIX_DAD_AVAZ WINDOWS_DAD_AVAZ EMULATOR PLANT_FIXTURE_EXE
#   equivalence.sh example WORK POSIX_DAD_AVAZ WINDOWS_DAD_AVAZ EMULATOR CTUTIL EXAMPLE_DIR
#
# EMULATOR is the command that runs a Windows program, its words separated
# by "|". Both programs run from inside the plant, where
# the item files named relative to the working directory lie.
set -euo pipefail

mode=$1 work=$2 posix_exe=$3 windows_exe=$4
IFS='|' read -r -a emulator <<< "$5"
shift 5

fail() {
  echo "equivalence ($mode): $*" >&2
  exit 1
}

# Nothing of the caller's installation settings reaches either run.
unset CVAPP CVROOT CVPATH CVCODEPAGE

rm -rf "$work"
mkdir -p "$work"
plant=$work/plant
pristine=$work/pristine

case $mode in
  fixture)
    # The writer runs with Wine's error channel on, so that a failure to
    # start it says why; its output is not compared.
    loader=${emulator[${#emulator[@]}-1]}
    status=0
    "${emulator[@]:0:${#emulator[@]}-1}" WINEDEBUG=err+all "$loader" "$1" "$plant" || status=$?
    if [ $status -ne 0 ]; then
      ls -lR "$work" >&2 || true
      fail "the fixture plant could not be written (exit status $status)"
    fi
    ;;
  example)
    ctutil=$1 example=$2
    mkdir -p "$plant/shared/ct"
    cp "$example"/*.txt "$plant"/
    "$ctutil" build "$example/kpl.json" "$plant/shared/ct/kpl.ct"
    "$ctutil" build "$example/rsq.json" "$plant/shared/ct/rsq.ct"
    ;;
  *) fail "unknown mode" ;;
esac
cp -a "$plant" "$pristine"

# The plant directory as a Windows program names it: Wine's drive Z: is the
# root of the file system.
windows_plant="Z:${plant//\//\\}"

# $1: name of the run; then the command. Exit status 1: the output stage ran.
run() {
  local name=$1 status=0
  shift
  (cd "$plant" && "$@") > "$work/$name.txt" || status=$?
  echo "$status" > "$work/$name.status"
}

run posix "$posix_exe" -V2 "-A$plant"
mkdir -p "$work/posix-out"
cp "$plant/shared/ct/kplrsq.ct" "$plant/shared/ct/rsq.ct" "$work/posix-out/"

rm -rf "$plant"
cp -a "$pristine" "$plant"
run windows "${emulator[@]}" "$windows_exe" -V2 "-A$windows_plant"

[ "$(cat "$work/posix.status")" = 1 ] || fail "the POSIX program exited with status $(cat "$work/posix.status")"
[ "$(cat "$work/windows.status")" = 1 ] || fail "the Windows program exited with status $(cat "$work/windows.status")"
for f in kplrsq.ct rsq.ct; do
  cmp "$work/posix-out/$f" "$plant/shared/ct/$f" || fail "$f differs"
done

# Every line of the Windows listing ends with CR LF.
if LC_ALL=C grep -n -v $'\r$' "$work/windows.txt" > "$work/bare-lf.txt"; then
  head -3 "$work/bare-lf.txt" >&2
  fail "lines of the Windows listing end without CR"
fi
directory_lines='^( CVAPP: | ARG *[0-9]+: -A)'
LC_ALL=C grep -E -v "$directory_lines" "$work/posix.txt" > "$work/posix.cmp" || true
tr -d '\r' < "$work/windows.txt" | LC_ALL=C grep -E -v "$directory_lines" > "$work/windows.cmp" || true
diff -u "$work/posix.cmp" "$work/windows.cmp" || fail "the listings differ"
grep -q '^ CVAPP: Z:' "$work/windows.txt" || fail "the Windows listing does not show its application directory"

# A second run of the Windows program on the unchanged plant finds it up to
# date, provided opening a file leaves its last-access stamp alone. Wine reads
# every file it opens, which moves that stamp, so there the run generates the
# configuration again; it must then write the same bytes.
run windows-again "${emulator[@]}" "$windows_exe" -V2 "-A$windows_plant"
case "$(cat "$work/windows-again.status")" in
  0)
    grep -q $'^ No new Configuration\r$' "$work/windows-again.txt" || fail "the second run did nothing but did not say so"
    rerun="found the configuration up to date"
    ;;
  1)
    for f in kplrsq.ct rsq.ct; do
      cmp "$work/posix-out/$f" "$plant/shared/ct/$f" || fail "$f differs after the second run"
    done
    rerun="generated again (opening moved the last-access stamps: premise of the up-to-date test not met here) with the same bytes"
    ;;
  *) fail "the second run exited with status $(cat "$work/windows-again.status")" ;;
esac

rm -rf "$work"
echo "equivalence ($mode): same kplrsq.ct, rsq.ct and listing on both platforms; the second Windows run $rerun"
