#!/usr/bin/env bash
# Makes the installed jump-root clips: the black first-play movie the video
# manager's menu cell plays, one 4:3 MPEG-2 video elementary stream per TV
# system. The cell runs frames 0 to 449 (NTSC) and 0 to 375 (PAL), so each
# clip holds exactly those frames. DVD limits: closed GOPs of at most 18
# (NTSC) or 15 (PAL) pictures, Main profile, the DVD rate and buffer, and
# bit-exact output so that every build makes the same bytes.
# Usage: render-jumproot.sh DESTINATION
set -euo pipefail
dst="$1"
mkdir -p "$dst"
rm -f "$dst/.rendered"
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
while read -r name target size rate frames; do
  "${ff[@]}" -f lavfi -i "color=c=black:size=$size:rate=$rate" -frames:v "$frames" -an \
    -target "$target" -aspect 4:3 -sc_threshold 1000000000 -flags +cgop+bitexact -fflags +bitexact \
    -f mpeg2video "$dst/$name.tmp"
  mv -f "$dst/$name.tmp" "$dst/$name"
done <<'CLIPS'
JumpRoot43NTSC.m2v ntsc-dvd 720x480 30000/1001 450
JumpRoot43PAL.m2v pal-dvd 720x576 25 376
CLIPS
touch "$dst/.rendered"
