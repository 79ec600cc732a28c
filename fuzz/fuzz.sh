#!/bin/sh
# Runs one fuzz target.
#   fuzz.sh check   BIN_DIR TARGET WORK RUNS
#     deterministic: the stored corpus, then RUNS inputs mutated from seed 1;
#     new inputs go to WORK/new, never into the stored corpus. Left out, as
#     they depend on more than the input: mutations from compared values
#     (which include addresses), reloading the corpus on a timer, and the
#     leak check after an input whose allocations and releases differ in
#     number (other threads allocate too); leaks still fail the run at its
#     end.
#   fuzz.sh explore BIN_DIR TARGET WORK SECONDS
#     open-ended for SECONDS; new inputs collect in WORK/corpus.
# A finding leaves its input in WORK (crash-*, timeout-*, oom-*).
set -eu
mode=$1 bin=$2 name=$3 work=$4 amount=$5
here=$(cd "$(dirname "$0")" && pwd)
case $name in
  run) max_len=16384 ;;
  ct) max_len=8192 ;;
  path) max_len=1024 ;;
  *) max_len=4096 ;;
esac
set -- -max_len=$max_len -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$work/"
if [ -f "$here/$name.dict" ]; then set -- "$@" -dict="$here/$name.dict"; fi
case $mode in
  check)
    rm -rf "$work"
    mkdir -p "$work/new"
    set -- "$@" -seed=1 -runs="$amount" -use_cmp=0 -use_memmem=0 -reload=0 -detect_leaks=0 -timeout=60 "$work/new" ;;
  explore)
    mkdir -p "$work/corpus"
    set -- "$@" -max_total_time="$amount" -timeout=10 "$work/corpus" ;;
  *)
    echo "fuzz.sh: unknown mode $mode" >&2
    exit 2 ;;
esac
cd "$work"
exec "$bin/fuzz_$name" "$@" "$here/corpus/$name"
