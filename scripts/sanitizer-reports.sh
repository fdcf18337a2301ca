#!/usr/bin/env bash
# After `make test-asan` or `make test-tsan`: every sanitizer report of the
# run, the programs the tests started included, with how many there were;
# exit 1 when there was any.
#
#   scripts/sanitizer-reports.sh [BUILD [FOLDER]]
#        (build folder: build-asan; reports folder: BUILD/sanitizer-reports)
#
# The sanitizers write each process's reports to a file of its own in the
# reports folder (the run's log_path): a program a
# test starts with its errors discarded, or whose errors the test reads,
# would otherwise leave no more than an exit status behind. GCC's
# UndefinedBehaviorSanitizer keeps its own report stream beside ASan's and
# writes to the standard error whatever log_path says, as do processes a
# test starts with options of its own: those are found in CTest's log.
set -uo pipefail
build=${1:-build-asan}
dir=${2:-$build/sanitizer-reports}
pattern='ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|WARNING: ThreadSanitizer'
log="$build/Testing/Temporary/LastTest.log"
count=0
shopt -s nullglob
for file in "$dir"/*; do
  n=$(grep -c -E "$pattern" "$file")
  [ "$n" -gt 0 ] || n=1
  count=$((count + n))
  echo "=== $file"
  head -n 60 "$file"
done
if [ -f "$log" ]; then
  n=$(grep -c -E "$pattern" "$log")
  if [ "$n" -gt 0 ]; then
    count=$((count + n))
    echo "=== reports in $log (each with its test):"
    awk '
      /^[0-9]+\/[0-9]+ Testing: / { name = substr($0, index($0, "Testing: ") + 9) }
      $0 ~ pattern { print name ": " substr($0, 1, 240) }
    ' pattern="$pattern" "$log"
  fi
fi
echo "sanitizer reports: $count"
[ "$count" -eq 0 ]
