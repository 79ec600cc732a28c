#!/usr/bin/env bash
# The plant-scale benchmark (make bench): one table of whole runs of the
# generator on synthetic plants, with the I/O floor measured in the same run,
# and one of the item orderings, literal against fast.
#
#   bench/run_bench.sh BUILD_DIR WORK_DIR [ITEMS...]
#
# For each plant size (default 100000 200000 1000000) a plant is synthesised
# below WORK_DIR, the generator is run once to settle rsq.ct, then three
# times more with -C; the best wall time and the largest peak memory count.
# Then ctutil check on the plant must report nothing but the overlapping items
# and the negative write length of its pattern that steps down by one byte, and its best of three runs is
# set against the generator's run (target: at most 0.8 of it).
# The I/O floor is the best of three runs of io_floor: reading kpl.ct and
# writing files of the sizes of kplrsq.ct and rsq.ct with the commit's flush.
set -euo pipefail

build=$(cd "$1" && pwd)
work=$2
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 200000 1000000)

generator=$build/dad_avaz
ctutil=$build/ctutil
synth=$build/bench/plant_synth
floor=$build/bench/io_floor
ordering=$build/bench/ordering_bench
for program in "$generator" "$ctutil" "$synth" "$floor"; do
  [ -x "$program" ] || { echo "bench: $program is missing (make build)" >&2; exit 1; }
done
command -v /usr/bin/time > /dev/null || { echo "bench: /usr/bin/time is missing (package time)" >&2; exit 1; }

mkdir -p "$work"
work=$(cd "$work" && pwd)

now_ns() { date +%s%N; }

# Seconds of the fastest of three runs of a command.
best_of_three() {
  local best="" start end took
  for _ in 1 2 3; do
    start=$(now_ns)
    "$@" > /dev/null
    end=$(now_ns)
    took=$(( end - start ))
    if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

# ctutil check, whose exit status 1 says it warned.
checked_quietly() { "$ctutil" check "$1" || [ $? -eq 1 ]; }

rows=()
per_item=()
checks=()
printf '\nWhole runs (dad_avaz -C), best of 3; I/O floor measured in the same run\n'
printf '%9s %10s %9s %8s %9s %11s %10s %11s %11s %7s %11s\n' items "kpl.ct MB" "wall s" "cpu s" "peak MB" "page faults" "items/s" \
  "I/O floor s" "wall/floor" "target" "peak limit"
for items in "${sizes[@]}"; do
  app=$work/plant_$items
  rm -rf "$app"
  mkdir -p "$app/shared/ct"
  "$synth" "$app" "$items" --pathological > "$app/synth.txt"
  count=$(awk '{ print $1 }' "$app/synth.txt")
  # A first run writes rsq.ct's tables, as every later run finds them.
  (cd "$app" && "$generator" -C -A"$app" > "$app/listing.txt") || true
  if ! grep -q '^DAD_AVAZ: 0 ERRORS' "$app/listing.txt"; then
    echo "bench: the generator reported errors on the plant of $items items (see $app/listing.txt)" >&2
    exit 1
  fi
  best=""
  peak=0
  faults=0
  cpu=""
  for _ in 1 2 3; do
    start=$(now_ns)
    (cd "$app" && /usr/bin/time -f '%M %R %U %S' -o "$app/time.txt" "$generator" -C -A"$app" > /dev/null) || true
    end=$(now_ns)
    took=$(( end - start ))
    read -r kb minor user system < <(tail -n 1 "$app/time.txt")
    if [ -z "$best" ] || [ "$took" -lt "$best" ]; then
      best=$took
      cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
    fi
    [ "$kb" -gt "$peak" ] && peak=$kb
    faults=$minor
  done
  ct=$app/shared/ct
  io=$(best_of_three "$floor" "$ct/kpl.ct" "$ct" "$(stat -c %s "$ct/kplrsq.ct")" "$(stat -c %s "$ct/rsq.ct")")
  line=$(awk -v n="$count" -v bytes="$(stat -c %s "$ct/kpl.ct")" -v ns="$best" -v kb="$peak" -v io="$io" \
    -v faults="$faults" -v cpu="$cpu" 'BEGIN {
    wall = ns / 1e9; ratio = wall / io; limit = (n * 1024 + 32 * 1048576) / 1048576
    printf "%9d %10.1f %9.3f %8.2f %9.1f %11d %10.0f %11.4f %11.2f %7s %7.0f %s",
      n, bytes / 1048576, wall, cpu, kb / 1024, faults, n / wall, io, ratio, (ratio <= 2 ? "ok" : "MISSED"),
      limit, (kb / 1024 <= limit ? "ok" : "MISSED") }')
  printf '%s\n' "$line"
  per_item+=("$count $best")
  # ctutil check on the same plant: nothing to report but the overlapping
  # items and the negative write length of the pattern that steps down by one
  # byte (exit status 1, one item-overlap, one length-range), and its time
  # beside the generator's.
  status=0
  (cd "$app" && "$ctutil" check --json "$app" > "$app/check.json") || status=$?
  codes=$(grep -o '"code": "[^"]*"' "$app/check.json" | sort | uniq -c | tr -s ' ')
  ramp_codes=$(printf ' 1 "code": "item-overlap"\n 1 "code": "length-range"')
  if [ "$status" -ne 1 ] || [ "$codes" != "$ramp_codes" ]; then
    echo "bench: ctutil check reported more than the ramp's overlaps on the plant of $items items (see $app/check.json)" >&2
    exit 1
  fi
  check_s=$(cd "$app" && best_of_three checked_quietly "$app")
  checks+=("$(awk -v n="$count" -v c="$check_s" -v ns="$best" 'BEGIN {
    g = ns / 1e9; r = c / g
    printf "%9d %9.3f %9.3f %7.2f %7s", n, c, g, r, (r <= 0.8 ? "ok" : "MISSED") }')")
done

printf '\nctutil check APPDIR (best of 3) against the generator'"'"'s own run (dad_avaz -C, best of 3)\n'
printf '%9s %9s %9s %7s %7s\n' items "check s" "run s" ratio "target"
printf '%s\n' "${checks[@]}"

if [ ${#per_item[@]} -ge 2 ]; then
  printf '%s\n' "${per_item[@]}" | awk '
    NR == 1 { n0 = $1; t0 = $2 / $1 }
    { n1 = $1; t1 = $2 / $1 }
    END { r = t1 / t0; printf "time per item at %d items / at %d items: %.2f (target at most 1.3: %s)\n",
          n1, n0, r, (r <= 1.3 ? "ok" : "MISSED") }'
fi

# Nothing changed: the generator finds its output up to date and reads no
# configuration.
app=$work/plant_${sizes[0]}
(cd "$app" && "$generator" -A"$app" > "$app/uptodate.txt") || true
grep -q ' No new Configuration' "$app/uptodate.txt" || { echo "bench: the up-to-date run did generate" >&2; exit 1; }
uptodate=$(cd "$app" && best_of_three "$generator" -A"$app")
baseline=$(best_of_three /bin/true)
awk -v s="$uptodate" -v b="$baseline" \
  'BEGIN { printf "up-to-date run (nothing changed): %.1f ms, of which starting a process (/bin/true): %.1f ms\n", s * 1000, b * 1000 }'

if [ ! -x "$ordering" ]; then
  echo "bench: $ordering is missing (Google Benchmark, package libbenchmark-dev)" >&2
  exit 1
fi
printf '\nItem orderings (Google Benchmark, real time per group)\n'
"$ordering" --benchmark_format=csv 2> /dev/null | awk -F, '
  /^name,/ { next }
  /^"/ {
    name = $1; gsub(/"/, "", name); split(name, part, "/")
    group = part[1]; variant = part[2]
    ms = $3; if ($5 == "ns") ms /= 1e6; else if ($5 == "us") ms /= 1e3; else if ($5 == "s") ms *= 1e3
    if (!(group in seen)) { seen[group] = 1; order[++groups] = group }
    time[group, variant] = ms
  }
  END {
    printf "%-42s %12s %10s %9s %10s %s\n", "group", "literal ms", "fast ms", "ratio", "target ms", ""
    for (k = 1; k <= groups; k++) {
      g = order[k]; fast = time[g, "fast"]
      target = (g ~ /^countdown_32767/) ? 50 : (g ~ /65535/) ? 4000 : 1000
      lit = ((g, "literal") in time) ? sprintf("%12.1f", time[g, "literal"]) : sprintf("%12s", "-")
      ratio = ((g, "literal") in time) ? sprintf("%9.0f", time[g, "literal"] / fast) : sprintf("%9s", "-")
      printf "%-42s %s %10.2f %s %10d %s\n", g, lit, fast, ratio, target, (fast < target ? "ok" : "MISSED")
    }
  }'
