#!/usr/bin/env bash
# The flake hunt of `make test-repeat`: runs the unit and end-to-end tests of
# the native build and of the Windows x64 build (under Wine) N times each,
# every test until its first failure, and names every test that failed even
# once, with the log that shows its output.
#
#   tests/repeat.sh N NATIVE_BUILD WIN64_BUILD
set -uo pipefail

repeat=$1
native=$2
win64=$3
[[ $repeat =~ ^[1-9][0-9]*$ ]] || { echo "test-repeat: REPEAT must be a positive number, not '$repeat'" >&2; exit 2; }

failed=0
# $1 suite name, $2 build folder, further arguments: ctest's label options.
run_suite() {
  local name=$1 dir=$2
  shift 2
  local log=$dir/test-repeat.log
  echo "test-repeat: $name: every unit and end-to-end test up to $repeat times (log: $log)"
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  if (cd "$dir" && ctest --repeat "until-fail:$repeat" --output-on-failure --no-tests=error -j2 "$@") > "$log" 2>&1; then
    grep -E '^(100% tests passed|Total Test time)' "$log" | sed "s/^/test-repeat: $name: /"
  else
    failed=1
    echo "test-repeat: $name: tests that failed at least once in $repeat runs:"
    if [ -s "$dir/Testing/Temporary/LastTestsFailed.log" ]; then
      sed 's/^[0-9]*:/  /' "$dir/Testing/Temporary/LastTestsFailed.log"
    else
      tail -20 "$log"
    fi
  fi
}

run_suite native "$native" -L 'unit|e2e'
run_suite win64 "$win64" -L 'unit|e2e' -LE posix

if [ $failed -ne 0 ]; then
  echo "test-repeat: FAILED: see the logs named above for each failing test's output" >&2
  exit 1
fi
echo "test-repeat: no test failed in $repeat runs"
