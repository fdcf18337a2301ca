#!/bin/sh
# Under an X server (x-run.sh): the gallery's window shows its first entry
# at (8, 8) with the same pixels as that entry's picture.
set -eu
gallery="$1"
dir=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
"$gallery" --art --png "$dir" progress-running-50
"$gallery" --art --window --page controls >"$dir/out" 2>"$dir/err" &
pid=$!
i=0
while ! grep -qx ready "$dir/out"; do
    i=$((i + 1))
    if [ $i -gt 400 ]; then echo "no 'ready' line"; cat "$dir/out" "$dir/err"; exit 1; fi
    sleep 0.1
done
tries=0
while :; do
    import -window root -crop 202x18+8+8 +repage "$dir/shown.png"
    diff=$(compare -metric AE "$dir/shown.png" "$dir/progress-running-50.png" null: 2>&1 || true)
    [ "$diff" = "0" ] && break
    tries=$((tries + 1))
    if [ $tries -ge 20 ]; then
        echo "the window differs from the picture in $diff pixels"
        cat "$dir/err"
        exit 1
    fi
    sleep 0.1
done
