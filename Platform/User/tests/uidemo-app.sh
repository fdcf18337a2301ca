#!/bin/sh
# The class layer's page: its picture equals the reference (under the test
# font configuration; DISCARO_UPDATE_REFERENCES=1 rewrites it), and under an
# X server (when DISPLAY is set) a click on the dialog bar's button at
# (50, 25) prints its command.
set -eu
demo="$1"
reference="$2"
dir=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
"$demo" --png "$dir/app.png" --page app
pngcheck -q "$dir/app.png"
if [ -n "${DISCARO_UPDATE_REFERENCES:-}" ]; then
    cp "$dir/app.png" "$reference"
fi
diff=$(compare -metric AE "$dir/app.png" "$reference" "$dir/diff.png" 2>&1 || true)
[ "$diff" = "0" ] || { echo "the app page differs from $reference in $diff pixels"; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo ok; exit 0; }

"$demo" --window --page app >"$dir/out" 2>"$dir/err" &
pid=$!
i=0
while ! grep -qx ready "$dir/out"; do
    i=$((i + 1))
    if [ $i -gt 100 ]; then echo "no 'ready' line"; cat "$dir/out" "$dir/err"; exit 1; fi
    sleep 0.1
done
xdotool mousemove 50 25 click 1
i=0
while ! grep -qx "command 2001" "$dir/out"; do
    i=$((i + 1))
    if [ $i -gt 100 ]; then echo "no 'command 2001' line"; cat "$dir/out" "$dir/err"; exit 1; fi
    sleep 0.1
done
# The button of no handler is grey: a click on it prints nothing.
xdotool mousemove 140 25 click 1
sleep 0.3
[ "$(grep -c '^command' "$dir/out")" -eq 1 ] || { echo "a grey button gave a command"; cat "$dir/out"; exit 1; }
echo ok
