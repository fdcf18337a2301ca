#!/bin/sh
# The demonstration page as a picture: a valid PNG whose page colour shows
# at (600, 460); and --window without a display ends with exit code 2.
set -eu
demo="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$demo" --png "$dir/page.png"
pngcheck -q "$dir/page.png"
pixel=$(convert "$dir/page.png" -format '%[pixel:p{600,460}]' info:)
[ "$pixel" = "srgb(64,128,192)" ] || { echo "pixel (600,460) is $pixel"; exit 1; }
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u DISCARO_UI_BACKEND "$demo" --window 2>"$dir/err" || status=$?
[ "$status" -eq 2 ] || { echo "--window without a display ended with $status"; exit 1; }
[ -s "$dir/err" ] || { echo "no line on stderr"; exit 1; }
echo ok
