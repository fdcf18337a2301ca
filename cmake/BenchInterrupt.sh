#!/usr/bin/env bash
# A benchmark program stopped by SIGINT or SIGTERM while it works leaves
# nothing in its temporary folder, and its name ends in -bench (run by CTest
# as BenchInterrupt.<program>):
#   cmake/BenchInterrupt.sh PROGRAM
set -u
program="$1"
case "$(basename "$program")" in *-bench) ;; *) echo "$program: a benchmark's name ends in -bench"; exit 1 ;; esac
failed=0
for signal in INT TERM; do
  tmp="$(mktemp -d)"
  TMPDIR="$tmp" "$program" >/dev/null 2>&1 &
  pid=$!
  # Stopped while it works: once its run folder holds something.
  for _ in $(seq 600); do
    [ -n "$(find "$tmp" -mindepth 2 -print -quit 2>/dev/null)" ] && break
    sleep 0.1
  done
  sleep 0.5
  kill -s "$signal" "$pid"
  wait "$pid"
  # The application log lives in the user's temporary folder by design.
  left="$(find "$tmp" -mindepth 1 ! -name QDPLOG.txt -print -quit)"
  if [ -n "$left" ]; then
    echo "$(basename "$program") stopped by SIG$signal left $(du -sh "$tmp" | cut -f1) in its temporary folder: $left"
    failed=1
  fi
  rm -rf "$tmp"
done
exit $failed
