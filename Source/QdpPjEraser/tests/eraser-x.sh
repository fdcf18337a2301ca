#!/usr/bin/env bash
# The clean-up tool on a real display (run under x-run.sh): a first start
# shows its dialog and publishes its window, a second start raises it and is
# refused (1), SIGINT closes the first (0) and withdraws the window; the
# dialog shows its controls and a click on Close ends the tool (0).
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
for _ in $(seq 600); do [ "$(published)" = "1" ] && break; sleep 0.1; done
[ "$(published)" = "1" ] || { echo "the first start published no window"; exit 1; }
timeout 60 "$program"
second=$?
[ "$second" -eq 1 ] || { echo "a second start ended with $second, not 1"; exit 1; }
kill -INT "$first"
wait "$first"
status=$?
[ "$status" -eq 0 ] || { echo "SIGINT ended the first start with $status"; exit 1; }
[ "$(published)" = "0" ] || { echo "the window stayed published"; exit 1; }

# The dialog shows its controls (dark ink where the Search and Close
# buttons stand) and a click on Close ends the tool (0).
"$program" &
first=$!
for _ in $(seq 600); do [ "$(published)" = "1" ] && break; sleep 0.1; done
window=
for _ in $(seq 300); do window=$(xdotool search --onlyvisible --class . 2>/dev/null | head -1); [ -n "$window" ] && break; sleep 0.1; done
[ -n "$window" ] || { echo "the tool showed no window"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
ink() { convert "$work/eraser.png" -crop "$1" +repage -colorspace gray -threshold 50% -format "%[fx:mean]" info:; }
# The controls paint after the dialog is mapped (seconds after, under the
# thread checker on a busy machine): looked at again until both show.
painted=
for _ in $(seq 100); do
  import -window root "$work/eraser.png"
  awk -v s="$(ink "170x20+$((X + 20))+$((Y + 43))")" -v l="$(ink "70x16+$((X + 430))+$((Y + 352))")" \
      'BEGIN { exit !(s < 0.98 && l < 0.98) }' && painted=1 && break
  sleep 0.3
done
[ -n "$painted" ] || { cp "$work/eraser.png" "$PWD/eraser-under-x.png"; echo "the dialog shows no controls"; exit 1; }
xdotool mousemove $((X + 3 + 416 + 46)) $((Y + 28 + 320 + 13)) click 1
for _ in $(seq 300); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
kill -0 "$first" 2>/dev/null && { echo "a click on Close left the tool running"; exit 1; }
wait "$first"
status=$?
[ "$status" -eq 0 ] || { echo "Close ended the tool with $status"; exit 1; }
echo ok
