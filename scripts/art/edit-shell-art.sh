#!/usr/bin/env bash
# Draws the editing program shell's own pictures into data/ui/qdpRes-e:
# the splash (bitmap 102) and the frame's icon (icon 128). Run again after a
# change here and commit the pictures with it. Needs ImageMagick.
set -euo pipefail
out="$(cd "$(dirname "$0")/../.." && pwd)/data/ui/qdpRes-e"
font=$(fc-match -f '%{file}' 'Liberation Sans:bold')

# 480 x 280: a dusk-blue field, a disc with its hole, the name and a line.
convert -size 480x280 gradient:'#27405E'-'#8FCCE3' \
  -fill '#F5F5F7' -stroke '#878280' -strokewidth 2 -draw 'circle 110,140 110,50' \
  -fill '#8FCCE3' -stroke none -draw 'circle 110,140 110,118' \
  -fill '#272B40' -draw 'circle 110,140 110,128' \
  -fill '#F5F5F7' -font "$font" -pointsize 46 -annotate +220+150 'Discaro' \
  -pointsize 16 -annotate +224+180 'DVD authoring' \
  -fill '#F5F5F7' -draw 'rectangle 224,196 440,198' \
  -type Palette -colors 64 -compress none BMP3:"$out/splash.bmp"

# 32 x 32 icon: the same disc.
convert -size 32x32 xc:none \
  -fill '#F5F5F7' -stroke '#272B40' -strokewidth 1 -draw 'circle 15.5,15.5 15.5,1.5' \
  -fill '#8FCCE3' -stroke none -draw 'circle 15.5,15.5 15.5,9' \
  -fill '#272B40' -draw 'circle 15.5,15.5 15.5,12.5' \
  PNG32:"$out/frame-icon.png"
