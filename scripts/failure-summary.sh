#!/usr/bin/env bash
# After a failed test run: each failed test's name with its first failure
# lines, so that the end of a long log already says why.
log="${1:-build}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
echo "=== why the failed tests failed (from $log)"
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = $3; got = 0; keep = 0; why = ""; next }
  name != "" && (/: Failure$/ || /^\[  FAILED  \]/ && got == 0 || /[Tt]imeout/ || /Sanitizer/) { keep = 5 }
  name != "" && keep > 0 && got < 8 { why = why "    " substr($0, 1, 240) "\n"; got++; keep-- }
  /^Test Failed/ { if (name != "") { printf "%s\n%s", name, why; shown++ } name = "" }
  /^Test Passed/ { name = "" }
  shown >= 12 { exit }
' "$log"
