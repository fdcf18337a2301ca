#!/bin/sh
# Under an X server (x-run.sh): the real window shows the same pixels as the
# picture, and a click on the button prints its command.
set -eu
demo="$1"
dir=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
"$demo" --png "$dir/expected.png"
"$demo" --window >"$dir/out" 2>"$dir/err" &
pid=$!
# Up to 40 s: a sanitizer build under load is slow to answer.
wait_for() {
    i=0
    while ! grep -qx "$1" "$dir/out"; do
        i=$((i + 1))
        if [ $i -gt 400 ]; then echo "no '$1' line"; cat "$dir/out" "$dir/err"; exit 1; fi
        sleep 0.1
    done
}
wait_for ready
# "ready" comes once the window is exposed and its pixels were sent; the X
# server may still be composing them, so a few looks are allowed.
tries=0
while :; do
    import -window root -crop 640x480+0+0 +repage "$dir/shown.png"
    diff=$(compare -metric AE "$dir/shown.png" "$dir/expected.png" null: 2>&1 || true)
    [ "$diff" = "0" ] && break
    tries=$((tries + 1))
    if [ $tries -ge 20 ]; then
        echo "the window differs from the picture in $diff pixels"
        cat "$dir/err"
        exit 1
    fi
    sleep 0.1
done
xdotool mousemove 70 35 click 1
wait_for "command 1001"
xdotool key Escape
i=0
while kill -0 "$pid" 2>/dev/null; do
    i=$((i + 1))
    [ $i -gt 50 ] && { echo "Escape did not end it"; exit 1; }
    sleep 0.1
done
wait "$pid"
pid=
echo ok
