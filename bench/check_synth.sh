#!/usr/bin/env bash
# ctutil check on the synthetic plants of make bench, made smaller:
# - a plain plant, before and after a generation: nothing to report (exit
#   status 0), as on a sound plant;
# - a pathological plant, after a generation: its pattern that steps down by
#   one byte with write access gives the two warnings (item-overlap, and
#   length-range for its negative write length), and check counts as many
#   overlapping items as ctutil map paints.
#
#   bench/check_synth.sh PLANT_SYNTH DAD_AVAZ CTUTIL WORK_DIR
set -euo pipefail

synth=$1
generator=$2
ctutil=$3
work=$4

# $1 the plant's name, $2 items, then plant_synth's options: a fresh plant.
fresh_plant() {
  local app=$work/$1
  rm -rf "$app"
  mkdir -p "$app/shared/ct"
  "$synth" "$app" "$2" "${@:3}" > /dev/null
}

generate() {
  (cd "$1" && "$generator" -A"$1" > "$1/listing.txt") || true
  grep -q '^DAD_AVAZ: 0 ERRORS' "$1/listing.txt" || { echo "check_synth: the generator reported errors on $1" >&2; exit 1; }
}

# ctutil check from the plant's directory; $2 the report's file.
check_status() {
  local status=0
  (cd "$1" && "$ctutil" check "${@:3}" "$1" > "$2") || status=$?
  echo "$status"
}

app=$work/plain
fresh_plant plain 20000
for when in before after; do
  [ "$when" = before ] || generate "$app"
  status=$(check_status "$app" "$work/plain-$when.txt")
  if [ "$status" -ne 0 ]; then
    cat "$work/plain-$when.txt"
    echo "check_synth: ctutil check ended with $status on the plain plant ($when a generation)" >&2
    exit 1
  fi
done
echo "check_synth: nothing to report on the plain synthetic plant, before and after a generation"

app=$work/pathological
fresh_plant pathological 60000 --pathological
generate "$app"
status=$(check_status "$app" "$work/pathological.json" --json)
codes=$(grep -o '"code": "[^"]*"' "$work/pathological.json" | sort | uniq -c | tr -s ' ')
checked=$(grep -o '"overlapping_items": [0-9]*' "$work/pathological.json" | grep -o '[0-9]*$' || true)
mapped=$(cd "$app" && "$ctutil" map "$app" -o "$work/pathological.html" | sed -n 's/^overlapping items: //p')
expected_codes=$(printf ' 1 "code": "item-overlap"\n 1 "code": "length-range"')
if [ "$status" -ne 1 ] || [ "$codes" != "$expected_codes" ] || [ -z "$checked" ] || [ "$checked" = 0 ] ||
  [ "$checked" != "$mapped" ]; then
  cat "$work/pathological.json"
  echo "check_synth: on the pathological plant check ended with $status, warned$codes, counted '$checked' overlapping" \
    "items and the map '$mapped' (expected status 1, one item-overlap, one length-range, the same count above 0)" >&2
  exit 1
fi
echo "check_synth: the pathological plant's overlapping items: $checked, the same in check and in the map"
