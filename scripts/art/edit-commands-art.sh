#!/usr/bin/env bash
# Draws the settings sheet's tab pictures into data/ui/qdpRes-e: normal
# (942), pressed (943) and hover (941), 60 x 20, stretched by the tab
# buttons. Run again after a change here and commit the pictures with it.
# Needs ImageMagick.
set -euo pipefail
out="$(cd "$(dirname "$0")/../.." && pwd)/data/ui/qdpRes-e"
tab() { # fill, edge, file
  convert -size 60x20 xc:'#F5F5F7' -fill "$1" -stroke "$2" -draw 'roundrectangle 0,0 59,24 3,3' \
    -type TrueColor BMP3:"$out/$3"
}
tab '#E6E8EE' '#8FCCE3' settings-tab.bmp
tab '#F5F5F7' '#8FCCE3' settings-tab-pressed.bmp
tab '#D8ECF5' '#8FCCE3' settings-tab-hover.bmp

# The step transition's pictures: one per step and layout (normal 886-892,
# compact 903-909, the normal id plus 17), 200 x 130 and stretched to the
# view, and the backdrop 893 behind them.
font=$(fc-match -f '%{file}' 'Liberation Sans:bold')
step() { # id, label, colour
  convert -size 200x130 gradient:"$3"-'#F5F5F7' -fill '#272B40' -font "$font" -pointsize 18 \
    -gravity center -annotate +0+0 "$2" -type TrueColor BMP3:"$out/step-$1.bmp"
}
for entry in 886:Capture:#8FCCE3 887:'DVD menu':#C9B8E8 888:Write:#E8C8A0 889:'Movie edit':#A8D8C0 \
             890:Start:#F0E0A0 891:'Still edit':#E8B0B8 892:'Still import':#B8C8E8; do
  IFS=: read -r id label colour <<<"$entry"
  step "$id" "$label" "$colour"
  step $((id + 17)) "$label" "$colour"
done
convert -size 200x130 gradient:'#272B40'-'#8FCCE3' -type TrueColor BMP3:"$out/step-backdrop.bmp"
