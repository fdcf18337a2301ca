#!/usr/bin/env bash
# Builds the installed form of the suite's themes: copies the committed theme
# files and art from SOURCE into DESTINATION and renders what is too large to
# commit, each a second or two of fixed content made from the theme's own
# background (no network): the menu and attack music (sox), the attack and
# sample movies and, for themes that name one, the background movie of
# motion menus (ffmpeg, MPEG-2 program streams for DVD).
# Usage: render-themes.sh SOURCE DESTINATION
set -euo pipefail
src="$(cd "$1" && pwd)"
dst="$2"
mkdir -p "$dst"
dst="$(cd "$dst" && pwd)"
rm -f "$dst/.rendered"
cp -R "$src/." "$dst/"

ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)

# Each theme keeps its own key: a three-note chord and an arpeggio.
notes_of() {
  case "$1" in
    Harbour) echo "220 277.18 329.63" ;;
    Meadow) echo "261.63 329.63 392" ;;
    Aurora) echo "164.81 196 246.94" ;;
    *) echo "196 246.94 293.66" ;;
  esac
}

for variant in "$dst"/*/NTSC "$dst"/*/PAL; do
  [ -f "$variant/Theme.xml" ] || continue
  theme="$(basename "$(dirname "$variant")")"
  system="$(basename "$variant")"
  if [ "$system" = NTSC ]; then target=ntsc-dvd; else target=pal-dvd; fi
  read -r a b c <<<"$(notes_of "$theme")"

  sox -q -n -r 48000 -b 16 -c 2 "$variant/Menu.wav" \
    synth 3 sine "$a" sine "$b" sine "$c" remix 1v0.3,2v0.3,3v0.3 1v0.3,2v0.3,3v0.3 fade 0.3 0 0.6
  # The intro lasts 2 s: the model takes no video shorter than a second, and
  # one second of pictures reads as a little less.
  sox -q -n -r 48000 -b 16 -c 2 "$variant/Attack.wav" \
    synth 2 sine "$c" sine "$a" remix 1v0.4,2v0.4 1v0.4,2v0.4 fade 0.02 0 0.3

  picture="$variant/Background.png"
  # Fixed GOPs: the encoder's scene-cut test would start a GOP of a picture
  # or two at each step of a fade, and a disc's VOBUs are GOPs of 0.4 s at
  # least.
  movie=(-an -target "$target" -sc_threshold 1000000000 -aspect 4:3)
  "${ff[@]}" -loop 1 -i "$picture" -t 2 -vf "fade=in:st=0:d=0.8" "${movie[@]}" "$variant/Attack.mpg"
  "${ff[@]}" -loop 1 -i "$picture" -t 2 -vf "hue=H=PI*t" "${movie[@]}" "$variant/Sample.mpg"
  if grep -q 'source="Background.mpg"' "$variant/Theme.xml"; then
    "${ff[@]}" -loop 1 -i "$picture" -t 2 -vf "hue=h=20*sin(PI*t)" "${movie[@]}" "$variant/Background.mpg"
  fi
done
touch "$dst/.rendered"
