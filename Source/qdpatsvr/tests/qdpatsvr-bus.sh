#!/usr/bin/env bash
# The camcorder watch with its notification icon (run under x-run.sh and
# dbus-run-session): a watcher of the test's own takes the icon's
# registration; the icon's Title is string 1001 and its tip string 1002;
# gdbus's Activate opens the main dialog; a camcorder plugged on the shared
# simulated bus turns the icon (a new IconPixmap every 500 ms) with tip 1003,
# and its removal brings the idle tip back.
#   qdpatsvr-bus.sh QDPATSVR QDPATSVR-TESTPEER
set -u
program="$1"
peer="$2"
work="$(mktemp -d)"
first=
trap '[ -n "$first" ] && kill -KILL "$first" 2>/dev/null; exec 3>&-; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/simbus"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" DISCARO_REGISTRY_USER="$work/user.sqlite"
export DISCARO_REGISTRY_MACHINE="$work/machine.sqlite" DISCARO_UI_BACKEND=sdl DISCARO_IPC_SCOPE="$work"
export DISCARO_SIMBUS="$work/simbus"
fail() { echo "$1"; exit 1; }
. "$(dirname "$0")/x-windows.sh"

# The watcher runs until its input closes.
mkfifo "$work/watcher-in"
"$peer" watcher < "$work/watcher-in" > "$work/watcher-out" &
exec 3> "$work/watcher-in"
for _ in $(seq 100); do grep -q ready "$work/watcher-out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/watcher-out" || fail "the watcher did not start"

"$program" &
first=$!
item="org.kde.StatusNotifierItem-$first-1"
get() {
    gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1" 2>/dev/null
}
for _ in $(seq 100); do get Title > /dev/null && break; sleep 0.1; done
title=$(get Title) || fail "the icon was not registered as $item"
[ "$title" = "(<'Discaro Camcorder Watch'>,)" ] || fail "Title is $title"
get ToolTip | grep -q "'Discaro Camcorder Watch: no camcorder connected'" || fail "idle tip: $(get ToolTip)"

[ -z "$(windows)" ] || fail "a window showed before the icon was clicked"
gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.Activate 10 10 > /dev/null || fail "Activate failed"
dialog=$(main_dialog) || fail "Activate opened no main dialog"

printf 'simbus 1\nkind camera\nmodel Sim Camcorder\neui64 0000dca000000001\nsystem dv625\ncamera-status 16\n' \
    > "$work/simbus/.camcorder"
mv "$work/simbus/.camcorder" "$work/simbus/camcorder"
for _ in $(seq 50); do get ToolTip | grep -q "Watch: camcorder connected'" && break; sleep 0.1; done
get ToolTip | grep -q "'Discaro Camcorder Watch: camcorder connected'" || fail "busy tip: $(get ToolTip)"
a=$(get IconPixmap | md5sum)
sleep 0.6
b=$(get IconPixmap | md5sum)
sleep 0.6
c=$(get IconPixmap | md5sum)
[ "$a" != "$b" ] && [ "$b" != "$c" ] || fail "the icon did not turn every 500 ms"

rm "$work/simbus/camcorder"
for _ in $(seq 50); do get ToolTip | grep -q "no camcorder connected'" && break; sleep 0.1; done
get ToolTip | grep -q "'Discaro Camcorder Watch: no camcorder connected'" || fail "the idle tip did not come back"

kill -TERM "$first"
for _ in $(seq 100); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
kill -0 "$first" 2>/dev/null && fail "SIGTERM did not end the program with its dialog open"
wait "$first"
first=
gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Title > /dev/null 2>&1 &&
    fail "the icon outlived the program"
echo ok
