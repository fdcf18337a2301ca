#!/bin/sh
# Under an X server (x-run.sh): the gallery's screen page shown on the
# screen is, pixel for pixel, the page drawn headless.
set -eu
gallery="$1"
dir=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
DISCARO_UI_BACKEND=headless "$gallery" --art --png "$dir" screen
"$gallery" --art --window --page screen >"$dir/out" 2>"$dir/err" &
pid=$!
# Up to 180 s: a sanitizer build under load is slow to show the page.
i=0
while ! grep -qx ready "$dir/out"; do
    i=$((i + 1))
    if [ $i -gt 1800 ]; then echo "no 'ready' line"; cat "$dir/out" "$dir/err"; exit 1; fi
    sleep 0.1
done
# The page may still be painting when it says ready (slowly under a
# sanitizer on a busy machine): looked at again until it matches, for up to
# a minute.
for _ in $(seq 200); do
    import -window root -crop 1024x768+0+0 +repage "$dir/shot.png"
    differ=$(compare -metric AE "$dir/screen.png" "$dir/shot.png" null: 2>&1 || true)
    [ "$differ" = "0" ] && break
    sleep 0.3
done
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
pid=
if [ "$differ" != "0" ]; then
    echo "the screen differs from the headless picture in $differ pixels"
    compare "$dir/screen.png" "$dir/shot.png" "${TMPDIR:-/tmp}/screen-x.diff.png" 2>/dev/null || true
    cp "$dir/shot.png" "${TMPDIR:-/tmp}/screen-x.shot.png"
    exit 1
fi
echo "screen equal"
