#!/usr/bin/env bash
# Every command-line program of the suite answers "--help" with its usage on
# standard output (status 0) and an unknown option with its usage on
# standard error (a status other than 0), run by CTest as ProgramUsage:
#   cmake/ProgramUsage.sh PROGRAM...
set -u
failed=0
out="$(mktemp)"; err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
for program in "$@"; do
  name="$(basename "$program")"
  timeout 20 "$program" --help >"$out" 2>"$err" </dev/null
  status=$?
  if [ "$status" -ne 0 ] || ! grep -qi '^usage:' "$out"; then
    echo "$name --help: status $status, no usage on standard output"; failed=1
  fi
  timeout 20 "$program" --no-such-option >"$out" 2>"$err" </dev/null
  status=$?
  if [ "$status" -eq 0 ] || [ "$status" -eq 124 ] || ! grep -qi '^usage:' "$err"; then
    echo "$name --no-such-option: status $status, no usage on standard error"; failed=1
  fi
done
exit $failed
