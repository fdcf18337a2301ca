#!/usr/bin/env bash
# The movie edit screen's video window after the capture screen (run under
# xvfb-run with openbox): the editing program started as `make run` starts
# it, Capture video, a movie added by the chooser, then Edit movies, all by
# pointer events (xdotool). Before anything plays, the video window shows
# its dark picture over the whole of its area, read from the screen's
# pixels: nothing of the capture screen that stood there before stays.
#   movie-edit-x.sh SOURCE_DIR BUILD_DIR
set -u
source_dir="$(realpath "$1")"
build="$(realpath "$2")"
work="$(mktemp -d "${TMPDIR:-/tmp}/discaro-movie-edit-x-XXXXXX")"
editor=
cleanup() {
  # SIGTERM would ask whether to save the project and run on.
  [ -n "$editor" ] && kill -KILL "$editor" 2>/dev/null && wait "$editor" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; tail -20 "$work/editor.log"; exit 1; }
tree="$work/tree"
mkdir -p "$tree" "$work/run" "$work/tmp" "$work/movies"
chmod 700 "$work/run"
for entry in bin lib data com-servers.txt; do ln -s "$build/$entry" "$tree/$entry"; done
export DISCARO_REGISTRY_USER="$work/user.sqlite" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
export DISCARO_UI_BACKEND=sdl DISCARO_IPC_SCOPE="$work" DISCARO_SOUND_BACKEND=recorder
ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=3 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -map 0:v -map 1:a -c:v mpeg2video -b:v 5M \
  -aspect 4:3 -g 15 -c:a ac3 -b:a 192k -f dvd "$work/movies/holiday.mpg" || fail "ffmpeg made no movie"
(cd "$work/movies" && exec bash "$source_dir/scripts/run-editor.sh" "$tree") >"$work/editor.log" 2>&1 &
editor=$!

# Waits (up to $1 tenths of a second) until the command after it succeeds.
until_true() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  "$@"
}
# The main frame: the 1024-pixel wide window named Discaro (the splash
# screen comes first).
frame=
main_frame() {
  local window
  for window in $(xdotool search --onlyvisible --name '^Discaro' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" -ge 1000 ] && frame=$window && return 0
  done
  return 1
}
until_true 600 main_frame || fail "the editing program showed no window"
eval "$(xdotool getwindowgeometry --shell "$frame")"
fx=$X fy=$Y
# Points of the 1024x768 frame, from its top left corner.
at() { xdotool mousemove --sync $((fx + $1)) $((fy + $2)) click 1; }
# A window of the program over the frame (a box, the chooser).
over_frame() {
  local window
  for window in $(xdotool search --onlyvisible --name '^Discaro' 2>/dev/null); do
    [ "$window" != "$frame" ] && return 0
  done
  return 1
}
none_over_frame() { ! over_frame; }
# A pixel of the frame as the screen shows it, RRGGBB.
pixel() {
  import -window root -crop "1x1+$((fx + $1))+$((fy + $2))" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -1
}
dark() {
  local p
  p="$(pixel "$1" "$2")"
  [ -n "$p" ] && [ $((16#${p:0:2})) -lt 64 ] && [ $((16#${p:2:2})) -lt 64 ] && [ $((16#${p:4:2})) -lt 64 ]
}
# Points over the lower part of the video window (where the capture
# screen's cut tray stood) and its middle.
video_points="200,590 400,560 560,600 300,480"
video_dark() {
  local point
  for point in $video_points; do dark "${point%,*}" "${point#*,}" || return 1; done
}

# Capture video, again until its note shows: the frame may be shown before
# its loop takes clicks.
for _ in $(seq 10); do
  at 263 52
  until_true 20 over_frame && break
done
over_frame || fail "Capture video showed no note on the quality"
at 466 422 # OK to the quality's note
until_true 100 none_over_frame || fail "OK left the quality's note open"
tray="$(pixel 200 590)"
at 65 463 # Add video files
until_true 100 over_frame || fail "Add video files opened no chooser"
at 42 124 # holiday.mpg
at 42 124
at 351 385 # Open
until_true 100 none_over_frame || fail "Open left the chooser open"
# The movie's cut in the capture screen's tray.
in_tray() { [ "$(pixel 200 590)" != "$tray" ]; }
until_true 200 in_tray || fail "the movie's cut did not come into the capture screen's tray"

at 263 77 # Edit movies
if ! until_true 150 video_dark; then
  shown=
  for point in $video_points; do shown="$shown $point:#$(pixel "${point%,*}" "${point#*,}")"; done
  fail "the movie edit screen's video window is not dark all over:$shown"
fi
echo ok
