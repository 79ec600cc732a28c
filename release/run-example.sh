#!/bin/sh
# Runs dad_avaz on the example plant in the folder "example" beside this
# file, then ctutil check on what it generated. The generator's listing goes
# to example/listing.txt, the check's report to example/check.txt; both are
# shown.
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/example" || exit 2
# The item files are found from the working directory: the plant's folder.
status=0
"$here/dad_avaz" -V2 -A"$PWD" > listing.txt || status=$?
cat listing.txt
# 1: the output files were written; 0: they were up to date already.
if [ "$status" -gt 1 ]; then
  echo "run-example: dad_avaz ended with status $status; see guide.html, section 3." >&2
  exit "$status"
fi
status=0
"$here/ctutil" check . > check.txt || status=$?
echo
cat check.txt
# 0: nothing to report; 1: warnings only.
if [ "$status" -gt 1 ]; then
  echo "run-example: ctutil check ended with status $status; see guide.html, section 9." >&2
  exit "$status"
fi
echo
echo "The example plant is in $PWD; see its tables with: ctutil dump shared/ct/kplrsq.ct"
