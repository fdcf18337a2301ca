#!/usr/bin/env bash
# A benchmark program stopped by SIGINT (as a terminal's Ctrl-C: to its whole
# process group, the commands it runs included) or by SIGTERM while it works
# ends within seconds and leaves nothing in its temporary folder; its name
# ends in -bench (run by CTest as BenchInterrupt.<program>); ARGUMENTS are
# its own, "@TMPDIR@" standing for the temporary folder it is given:
#   cmake/BenchInterrupt.sh PROGRAM [ARGUMENT...]
set -u
program="$1"
shift
name="$(basename "$program")"
case "$name" in *-bench) ;; *) echo "$program: a benchmark's name ends in -bench"; exit 1 ;; esac
failed=0
for signal in INT TERM; do
  tmp="$(mktemp -d)"
  # A process group of its own, as a job of a terminal.
  arguments=("${@//@TMPDIR@/$tmp}")
  TMPDIR="$tmp" setsid "$program" "${arguments[@]}" >/dev/null 2>&1 &
  pid=$!
  # Stopped while it works: once its run folder holds something.
  for _ in $(seq 600); do
    [ -n "$(find "$tmp" -mindepth 2 -print -quit 2>/dev/null)" ] && break
    sleep 0.1
  done
  sleep 0.5
  if [ "$signal" = INT ]; then kill -s INT -- "-$pid"; else kill -s TERM "$pid"; fi
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "$name did not stop within 20 s of SIG$signal"
    kill -s KILL -- "-$pid" 2>/dev/null
    failed=1
  fi
  wait "$pid"
  # Its remover starts once it is gone.
  for _ in $(seq 100); do
    [ -z "$(find "$tmp" -mindepth 1 ! -name QDPLOG.txt -print -quit)" ] && break
    sleep 0.1
  done
  # The application log lives in the user's temporary folder by design.
  left="$(find "$tmp" -mindepth 1 ! -name QDPLOG.txt -print -quit)"
  if [ -n "$left" ]; then
    echo "$name stopped by SIG$signal left $(du -sh "$tmp" | cut -f1) in its temporary folder: $left"
    failed=1
  fi
  rm -rf "$tmp"
done
exit $failed
