#!/usr/bin/env bash
# The examples of docs/guide.md, run against the programs of a build.
#
#   tests/docs/check_guide.sh BUILD_DIR [GUIDE.md]
#
# An example is a fenced block that directly follows the line
# "<!-- check -->". Its lines that begin with "$ " are commands; the lines
# after a command, up to the next command, are what it prints (standard
# output and standard error together), byte for byte.
#
# Each example runs in a fresh copy of the example plant (examples/plant,
# laid out as `make demo` lays it: shared/ct/kpl.ct and shared/ct/rsq.ct built
# by ctutil, the item file beside them), which is also the working directory.
# kpl.ct gets an old last-write time, so that no run of an example finds it
# up to date by a stamp that happens to fall in the same clock tick.
# The commands of one example run one after the other in one shell, so that
# `echo $?` shows the exit status of the command before it. dad_avaz and
# ctutil are those of BUILD_DIR; CVAPP, CVROOT and CVCODEPAGE are unset.
# The variable PLANT holds the plant's path, and in what the commands print
# that path is replaced by the text $PLANT.
#
# Then every message text of the program's sources must appear in the guide's
# table of messages: the longest piece of each message between its format
# directives is looked for in the guide.
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [GUIDE.md]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
guide=${2:-$root/docs/guide.md}
for program in dad_avaz ctutil; do
  [ -x "$build/$program" ] || { echo "check_guide: $build/$program is missing" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
plant=$work/plant

# The examples: block.N holds the lines of block N, block.N.line the line
# of the guide where it begins.
awk -v dir="$work" '
  inblock && /^```/ { inblock = 0; close(file); next }
  inblock { print > file; next }
  armed && /^```/ {
    armed = 0; inblock = 1; n++
    file = sprintf("%s/block.%03d", dir, n)
    print NR + 1 > (file ".line"); close(file ".line")
    printf "" > file
    next
  }
  /^<!-- check -->$/ { armed = 1; next }
  { armed = 0 }
' "$guide"

prepare_plant() {
  rm -rf "$plant" && mkdir -p "$plant/shared/ct" &&
    cp "$root"/examples/plant/*.txt "$plant/" &&
    "$build/ctutil" build "$root/examples/plant/kpl.json" "$plant/shared/ct/kpl.ct" &&
    "$build/ctutil" build "$root/examples/plant/rsq.json" "$plant/shared/ct/rsq.ct" &&
    touch -t 202601010000 "$plant/shared/ct/kpl.ct"
}

# The shell script that runs the commands of block $1 and prints them as the
# guide shows them.
write_runner() {
  local text
  printf '__status=0\n'
  while IFS= read -r text || [ -n "$text" ]; do
    case $text in
      '$ '*)
        printf 'printf "%%s\\n" %q\n' "$text"
        # The runner's own variables expand when it runs, not here.
        # shellcheck disable=SC2016
        printf '(exit $__status); eval %q 2>&1; __status=$?\n' "${text#\$ }"
        ;;
    esac
  done < "$1"
}

# The text $PLANT in place of the plant's path, and $VERSION in place of the
# build's version where ctutil --version names it.
version=$(cmake -DSOURCE="$root" -P "$root/cmake/build_version.cmake")
hide_plant() {
  local pattern version_pattern
  pattern=$(printf '%s' "$plant" | sed 's/[][\.*^$|/]/\\&/g')
  version_pattern=$(printf '%s' "$version" | sed 's/[][\.*^$|/]/\\&/g')
  sed "s|$pattern|\$PLANT|g; s|^ctutil $version_pattern (|ctutil \$VERSION (|"
}

examples=0
failed=0
for block in "$work"/block.[0-9][0-9][0-9]; do
  [ -e "$block" ] || break
  line=$(cat "$block.line")
  examples=$((examples + 1))
  if ! grep -q '^\$ ' "$block"; then
    echo "check_guide: $guide:$line: an example without a command" >&2
    failed=$((failed + 1))
    continue
  fi
  prepare_plant > "$work/prepare.txt" 2>&1 || { cat "$work/prepare.txt" >&2; echo "check_guide: the example plant cannot be built" >&2; exit 2; }
  write_runner "$block" > "$work/runner.sh"
  (
    cd "$plant" || exit 2
    unset CVAPP CVROOT CVCODEPAGE
    export PLANT="$plant" PATH="$build:$PATH" LC_ALL=C
    bash "$work/runner.sh" < /dev/null
  ) 2>&1 | hide_plant > "$work/actual.txt"
  if ! cmp -s "$block" "$work/actual.txt"; then
    echo "check_guide: $guide:$line: the example prints otherwise (--- guide, +++ program):" >&2
    diff -u "$block" "$work/actual.txt" | sed '1,2d' >&2
    failed=$((failed + 1))
  fi
done

# Every message of the program, in the guide.
messages=0
while IFS= read -r piece; do
  messages=$((messages + 1))
  if ! grep -qF -- "$piece" "$guide"; then
    echo "check_guide: the message text \"$piece\" is not in $guide" >&2
    failed=$((failed + 1))
  fi
done < <(
  cd "$root" &&
    sources=$(ls tool/*.cpp pipeline/*.cpp reader/*.cpp items/*.cpp requests/*.cpp output/*.cpp | grep -v '_test\.cpp$') &&
    {
      # shellcheck disable=SC2086
      grep -ho 'listing\.\(error\|fatal\|print\|text\)("\([^"\\]\|\\.\)*"' $sources |
        sed 's/^listing\.[a-z]*("//; s/"$//'
      # shellcheck disable=SC2086
      grep -ho 'listing\.report_text([a-z]*, "\([^"\\]\|\\.\)*"' $sources |
        sed 's/^listing\.report_text([a-z]*, "//; s/"$//'
      # Counted messages given with their kind: the format is the first
      # text of the call that ends a line.
      # shellcheck disable=SC2086
      perl -0777 -ne 'while (/(?:\breport\(|\.error\()[^;]*?Diag::\w+([^;]*?)\);/gs) {
          my $args = $1;
          while ($args =~ /"((?:[^"\\]|\\.)*)"/g) { my $text = $1; if ($text =~ /\\n$/) { print "$text\n"; last } }
        }' $sources
    } |
    awk '{
      gsub(/\\n/, "\001"); gsub(/\\"/, "\""); gsub(/\\\\/, "\\")
      gsub(/%[-+ #0-9.*]*l?[a-z]/, "\001")
      n = split($0, parts, "\001"); best = ""
      for (i = 1; i <= n; i++) if (length(parts[i]) > length(best)) best = parts[i]
      sub(/^ +/, "", best); sub(/ +$/, "", best)
      if (length(best) >= 4) print best
    }' | sort -u
)

if [ "$examples" -eq 0 ]; then
  echo "check_guide: no examples in $guide" >&2
  exit 1
fi
if [ "$failed" -ne 0 ]; then
  echo "check_guide: $failed of $examples examples and $messages messages differ from the program" >&2
  exit 1
fi
echo "check_guide: $examples examples of $(basename "$guide") print what the program prints; its $messages messages are all explained"
