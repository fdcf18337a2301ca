#!/bin/sh
# Under an X server (x-run.sh): the frame's size in both layouts, its
# window class, a second start that ends without a window, and a start
# without a display.
#   dcaro-a-x.sh PROGRAM SEED-PROGRAM MACHINE-VALUES THEME-FOLDER
set -eu
program="$1"
dir=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
export DISCARO_UI_BACKEND=sdl DISCARO_REGISTRY_USER="$dir/user.sqlite" DISCARO_REGISTRY_MACHINE="$dir/machine.sqlite"
export DISCARO_IPC_SCOPE="$dir" TMPDIR="$dir"
# The installation's values, with the themes the build rendered.
"$2" --database "$dir/machine.sqlite" "$3" >/dev/null
printf 'Software\\Tervane\\Discaro\\1.3\\DvdTheme\tThemeFolder\tREG_SZ\t%s\n' "$4" >"$dir/build-values.tsv"
"$2" --database "$dir/machine.sqlite" "$dir/build-values.tsv" >/dev/null
class="Varnis-TeamUI-B83EBA90-687E-42dd-AD38-894FE70989E9"
# The frame: the window of the class at least 700 pixels wide (the splash
# and the boxes have the class too).
windows() {
    for w in $(xdotool search --class "$class" 2>/dev/null || true); do
        [ "$(xwininfo -id "$w" | awk '/Width:/ { print $2 }')" -ge 700 ] && echo "$w"
    done
    true
}

# A start in the background, then its frame's id once it shows.
start() {
    "$program" "$@" >"$dir/out" 2>"$dir/err" &
    pid=$!
}
frame() {
    i=0
    while [ -z "$(windows)" ]; do
        i=$((i + 1))
        if [ $i -gt 400 ]; then echo "no window" >&2; cat "$dir/err" >&2; exit 1; fi
        kill -0 "$pid" 2>/dev/null || { echo "ended without a window" >&2; cat "$dir/err" >&2; exit 1; }
        sleep 0.1
    done
    windows | head -n 1
}
stop() {
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
    i=0
    while [ -n "$(windows)" ] && [ $i -lt 50 ]; do i=$((i + 1)); sleep 0.1; done
}
size() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }

start /NOCHECK
win=$(frame)
[ "$(size "$win")" = "1024x663" ] || { echo "normal layout: $(size "$win")"; exit 1; }
xprop -id "$win" WM_CLASS | grep -q "\"$class\"" || { echo "WM_CLASS: $(xprop -id "$win" WM_CLASS)"; exit 1; }
# A second start ends with 1 and shows no window of its own.
set +e
"$program" /NOCHECK >/dev/null 2>&1
second=$?
set -e
[ "$second" = 1 ] || { echo "second start: exit $second"; exit 1; }
[ "$(windows | wc -l)" = 1 ] || { echo "a second window appeared"; exit 1; }
stop

start /NOCHECK /c1
win=$(frame)
[ "$(size "$win")" = "800x544" ] || { echo "compact layout: $(size "$win")"; exit 1; }
stop

set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$program" /NOCHECK >/dev/null 2>&1
nodisplay=$?
set -e
[ "$nodisplay" = 2 ] || { echo "no display: exit $nodisplay"; exit 1; }
echo ok
