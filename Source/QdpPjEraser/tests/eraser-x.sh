#!/usr/bin/env bash
# The clean-up tool on a real display (run under xvfb-run): a first start
# shows its dialog and publishes its window, a second start raises it and is
# refused (1), SIGINT closes the first (0) and withdraws the window.
#   eraser-x.sh DISCARO-ERASER
set -u
program="$1"
work="$(mktemp -d)"
trap 'kill "$first" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" DISCARO_REGISTRY_USER="$work/user.sqlite" DISCARO_REGISTRY_MACHINE="$work/machine.sqlite"
export DISCARO_UI_BACKEND=sdl DISCARO_IPC_SCOPE="$work"
"$program" &
first=$!
# The tool writes no other value of the fresh store.
published() { sqlite3 "$DISCARO_REGISTRY_USER" 'select count(*) from reg_values' 2>/dev/null || echo 0; }
for _ in $(seq 100); do [ "$(published)" = "1" ] && break; sleep 0.1; done
[ "$(published)" = "1" ] || { echo "the first start published no window"; exit 1; }
timeout 20 "$program"
second=$?
[ "$second" -eq 1 ] || { echo "a second start ended with $second, not 1"; exit 1; }
kill -INT "$first"
wait "$first"
status=$?
[ "$status" -eq 0 ] || { echo "SIGINT ended the first start with $status"; exit 1; }
[ "$(published)" = "0" ] || { echo "the window stayed published"; exit 1; }
echo ok
