#!/bin/sh
# Under an X server (x-run.sh): the controls page's combo opens on a click and
# Down, Return select the next item; the dialog page's modal dialog ends with
# Cancel on Escape and OK on Return.
set -eu
demo="$1"
dir=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
# Up to 40 s: a sanitizer build under load is slow to answer.
wait_for() {
    i=0
    while ! grep -qx "$1" "$dir/out"; do
        i=$((i + 1))
        if [ $i -gt 400 ]; then echo "no '$1' line"; cat "$dir/out" "$dir/err"; exit 1; fi
        sleep 0.1
    done
}
# Up to 40 s, as above.
wait_until() {
    i=0
    while ! "$1"; do
        i=$((i + 1))
        if [ $i -gt 400 ]; then echo "no $2"; cat "$dir/out" "$dir/err"; exit 1; fi
        sleep 0.1
    done
}
# The window under the pointer is the dialog: shown, and owned by the page.
dialog_at_pointer() {
    eval "$(xdotool getmouselocation --shell 2>/dev/null)" || return 1
    xprop -id "$WINDOW" WM_TRANSIENT_FOR 2>/dev/null | grep -q 'window id'
}
ends() {
    i=0
    while kill -0 "$pid" 2>/dev/null; do
        i=$((i + 1))
        [ $i -gt 50 ] && { echo "$1 did not end it"; exit 1; }
        sleep 0.1
    done
    # The window back end lets go of the display before the process ends:
    # the ending is clean.
    status=0
    wait "$pid" || status=$?
    pid=
    [ "$status" -eq 0 ] || { echo "$1: the demo ended with $status"; cat "$dir/err"; exit 1; }
}

"$demo" --window --page controls >"$dir/out" 2>"$dir/err" &
pid=$!
wait_for ready
xdotool mousemove 120 110 click 1
wait_for "notify 1055 7"
xdotool key Down
xdotool key Return
wait_for "notify 1055 1"
wait_for "notify 1055 8"
# The page has no way out of its own (its keys go to its controls).
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
pid=

for case in "Escape 2" "Return 1"; do
    set -- $case
    "$demo" --window --page dialog >"$dir/out" 2>"$dir/err" &
    pid=$!
    wait_for ready
    # Without a window manager the keyboard follows the pointer: the key is
    # pressed once the server has the dialog shown under it ("ready" comes
    # before the server has mapped it; a key sooner goes to the root).
    xdotool mousemove 200 120
    wait_until dialog_at_pointer "the dialog under the pointer"
    xdotool key "$1"
    wait_for "modal $2"
    ends "$1"
done
echo ok
