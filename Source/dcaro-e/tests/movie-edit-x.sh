#!/usr/bin/env bash
# The movie edit screen's video window after the capture screen (run under
# x-run.sh with openbox): the editing program started as `make run` starts
# it, Capture video, a movie added by the chooser, then Edit movies, all by
# pointer events (xdotool). Before anything plays, the video window shows
# its dark picture over the whole of its area, read from the screen's
# pixels: nothing of the capture screen that stood there before stays.
#   movie-edit-x.sh SOURCE_DIR BUILD_DIR
set -u
source "$(dirname "$0")/x-editor.sh"
x_editor_setup "$1" "$2" movie-edit-x
mkdir -p "$work/movies"
ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=3 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -map 0:v -map 1:a -c:v mpeg2video -b:v 5M \
  -aspect 4:3 -g 15 -c:a ac3 -b:a 192k -f dvd "$work/movies/holiday.mpg" || fail "ffmpeg made no movie"
# The main frame (X, Y: its top left corner on the root).
x_editor_start "$work/movies"

# Waits (up to $1 tenths of a second) until the command after it succeeds.
until_true() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  "$@"
}
# A window of the program over the frame (a box, the chooser).
over_frame() {
  local window
  for window in $(xdotool search --onlyvisible --class . 2>/dev/null); do
    [ "$window" != "$frame" ] && return 0
  done
  return 1
}
none_over_frame() { ! over_frame; }
# A pixel of the frame (x-editor.sh's pixel, "R G B") is dark.
dark() {
  local r g b
  read -r r g b <<<"$(pixel "$1" "$2")"
  [ -n "$b" ] && [ "$r" -lt 64 ] && [ "$g" -lt 64 ] && [ "$b" -lt 64 ]
}
# Points over the lower part of the video window (where the capture
# screen's cut tray stood) and its middle.
video_points="200,590 400,560 560,600 300,480"
video_dark() {
  local point
  for point in $video_points; do dark "${point%,*}" "${point#*,}" || return 1; done
}

# Capture video, again until its note shows: the frame may be shown before
# its loop takes clicks. The note is known by its size: a tooltip over the
# step bar is a window of the program too.
for _ in $(seq 10); do
  at 263 52
  until_true 20 window_sized 300 420 150 220 >/dev/null && break
done
window_sized 300 420 150 220 >/dev/null || fail "Capture video showed no note on the quality"
at 466 422 # OK to the quality's note
gone 300 420 150 220 || fail "OK left the quality's note open"
until_true 100 none_over_frame || fail "a window stayed over the frame after the quality's note"
tray="$(pixel 200 590)"
at 65 463 # Add video files
until_true 100 over_frame || fail "Add video files opened no chooser"
at 42 124 # holiday.mpg
at 351 385 # Open
until_true 100 none_over_frame || fail "Open left the chooser open"
# The movie's cut in the capture screen's tray.
in_tray() { [ "$(pixel 200 590)" != "$tray" ]; }
until_true 200 in_tray || fail "the movie's cut did not come into the capture screen's tray"

# Edit movies, again until the screen changes: on a loaded machine the
# cut's picture may show in the tray before the program has taken the cut
# in, and a click on the step before that is not taken.
for _ in $(seq 3); do
  at 263 77 # Edit movies
  until_true 50 video_dark && break
done
if ! video_dark; then
  shown=
  for point in $video_points; do shown="$shown $point:($(pixel "${point%,*}" "${point#*,}"))"; done
  fail "the movie edit screen's video window is not dark all over:$shown"
fi
echo ok
