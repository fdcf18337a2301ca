#!/usr/bin/env bash
# Draws the automatic-mode program's own pictures into data/ui/qdpRes-a: the
# splash (1000), the caption tiles (1001 inactive, 1002 active), the screen's
# divider (1078-1080), the frame icon (128) and the working animation's nine
# frames per look (capture 1239-1241, analog capture 1292-1290, conversion
# 1233-1235, writing 1236-1238). Run again after a change here and commit
# the pictures with it. Needs ImageMagick.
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
