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
