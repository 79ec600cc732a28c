#!/usr/bin/env bash
# ctutil check on a synthetic plant of make bench, before and after a
# generation: nothing to report (exit status 0), as on a sound plant. The
# plant is the plain one: the pathological groups (a pattern counting down
# with write access, which writes a negative length) are mistakes check
# reports.
#
#   bench/check_synth.sh PLANT_SYNTH DAD_AVAZ CTUTIL WORK_DIR
set -euo pipefail

synth=$1
generator=$2
ctutil=$3
work=$4
app=$work/plant
rm -rf "$app"
mkdir -p "$app/shared/ct"
"$synth" "$app" 20000 > /dev/null
cd "$app"
status=0
"$ctutil" check "$app" > "$work/before.txt" || status=$?
if [ "$status" -ne 0 ]; then
  cat "$work/before.txt"
  echo "check_synth: ctutil check ended with $status on the fresh plant" >&2
  exit 1
fi
"$generator" -A"$app" > "$work/listing.txt" || true
grep -q '^DAD_AVAZ: 0 ERRORS' "$work/listing.txt" || { echo "check_synth: the generator reported errors" >&2; exit 1; }
"$ctutil" check "$app" > "$work/after.txt" || status=$?
if [ "$status" -ne 0 ]; then
  cat "$work/after.txt"
  echo "check_synth: ctutil check ended with $status on the generated plant" >&2
  exit 1
fi
echo "check_synth: nothing to report on the synthetic plant, before and after a generation"
