#!/usr/bin/env bash
# Draws the automatic-mode program's own pictures into data/ui/qdpRes-a: the
# splash (1000), the caption tiles (1001 inactive, 1002 active), the screen's
# divider (1078-1080), the frame icon (128) and the working animation's nine
# frames per look (capture 1239-1241, analog capture 1292-1290, conversion
# 1233-1235, writing 1236-1238), the theme dialog's frames (1099-1101,
# 1112-1113) and the settings sheet's tabs (1373-1375). Run again after a
# change here and commit the pictures with it. Needs ImageMagick.
set -euo pipefail
out="$(cd "$(dirname "$0")/../.." && pwd)/data/ui/qdpRes-a"
font=$(fc-match -f '%{file}' 'Liberation Sans:bold')
bmp() { local target=${@: -1}; convert "${@:1:$#-1}" -type Palette -colors 64 -compress none "$target"; }

bmp -size 480x280 gradient:'#3A2E5E'-'#E3B08F' \
  -fill '#F5F5F7' -stroke '#878280' -strokewidth 2 -draw 'circle 110,140 110,50' \
  -fill '#E3B08F' -stroke none -draw 'circle 110,140 110,118' \
  -fill '#272B40' -draw 'circle 110,140 110,128' \
  -fill '#F5F5F7' -font "$font" -pointsize 46 -annotate +220+150 'Discaro' \
  -pointsize 16 -annotate +224+180 'One-touch DVD' \
  -fill '#F5F5F7' -draw 'rectangle 224,196 440,198' BMP3:"$out/splash.bmp"

bmp -size 8x25 gradient:'#E9EAF0'-'#C0C2CC' BMP3:"$out/caption-active.bmp"
bmp -size 8x25 gradient:'#D9DADF'-'#B4B5BC' BMP3:"$out/caption-inactive.bmp"
bmp -size 6x12 gradient:'#878287'-'#5A5C62' BMP3:"$out/divider-top.bmp"
bmp -size 6x8 xc:'#5A5C62' -fill '#9FA1A8' -draw 'line 2,0 2,7' BMP3:"$out/divider-middle.bmp"
bmp -size 6x12 gradient:'#5A5C62'-'#878287' BMP3:"$out/divider-bottom.bmp"

convert -size 32x32 xc:none \
  -fill '#F5F5F7' -stroke '#272B40' -strokewidth 1 -draw 'circle 15.5,15.5 15.5,1.5' \
  -fill '#E3B08F' -stroke none -draw 'circle 15.5,15.5 15.5,9' \
  -fill '#272B40' -draw 'circle 15.5,15.5 15.5,12.5' \
  PNG32:"$out/frame-icon.png"

# The animation: 127 x 37 pictures (stretched to the control), three stage
# cells; the active cell's mark moves one third further per frame.
frame() { # name stage frame analog
  local name=$1 stage=$2 step=$3 analog=$4
  local args=(-size 127x37 xc:'#F5F5F7')
  for cell in 0 1 2; do
    local x=$((cell * 42 + 4))
    local fill='#D9DADF'
    if [ "$cell" -lt "$stage" ]; then fill='#8FCCE3'; fi
    if [ "$cell" -eq "$stage" ]; then fill='#27405E'; fi
    args+=(-fill "$fill" -draw "roundrectangle $x,4 $((x + 34)),22 4,4")
  done
  local mx=$((stage * 42 + 8 + step * 10))
  local mark='#F5F5F7'
  if [ "$analog" = 1 ] && [ "$stage" = 0 ]; then mark='#E3B08F'; fi
  args+=(-fill "$mark" -draw "circle $((mx + 3)),13 $((mx + 3)),10")
  bmp "${args[@]}" BMP3:"$out/$name.bmp"
}
for f in 0 1 2; do
  frame "capture-$f" 0 "$f" 0
  frame "analog-$f" 0 "$f" 1
  frame "convert-$f" 1 "$f" 0
  frame "write-$f" 2 "$f" 0
done

# The theme selection dialog: the bottom row of the preview's nine-part
# frame (1100 1099 1101; its upper rows are the control panel's preview
# frame), 6 pixels high and as wide as the pieces above them, and the list
# items' frames (1112, 1113 selected), 68 x 56 stretched to the item.
bmp -size 9x6 xc:'#F5F5F7' BMP3:"$out/theme-frame-bottom-left.bmp"
bmp -size 1x6 xc:'#272B40' BMP3:"$out/theme-frame-bottom.bmp"
bmp -size 6x6 xc:'#F5F5F7' -fill '#272B40' -draw 'line 0,0 0,5' -fill '#27405E' -draw 'line 1,0 1,5' \
  BMP3:"$out/theme-frame-bottom-right.bmp"
bmp -size 68x56 gradient:'#F5F5F7'-'#D9DADF' -fill none -stroke '#C0C2CC' -draw 'rectangle 0,0 67,55' BMP3:"$out/theme-item.bmp"
bmp -size 68x56 gradient:'#8FCCE3'-'#27405E' -fill none -stroke '#272B40' -draw 'rectangle 0,0 67,55' BMP3:"$out/theme-item-selected.bmp"

# The settings sheet's tab buttons: normal 1374, pressed 1375, hover 1373.
bmp -size 60x20 gradient:'#E9EAF0'-'#C0C2CC' -fill none -stroke '#8FCCE3' -draw 'rectangle 0,0 59,25' BMP3:"$out/sheet-tab.bmp"
bmp -size 60x20 xc:'#F7F5F5' -fill none -stroke '#8FCCE3' -draw 'rectangle 0,0 59,25' BMP3:"$out/sheet-tab-pressed.bmp"
bmp -size 60x20 gradient:'#F5F5F7'-'#D9DADF' -fill none -stroke '#8FCCE3' -draw 'rectangle 0,0 59,25' BMP3:"$out/sheet-tab-hover.bmp"
