#!/usr/bin/env bash
# A disc image made as a person makes one (run under x-run.sh): the editing
# program started by `make run`'s script on a tree of its own; Menu >
# Settings, the "Files and folders" tab, the path typed into "Disc image
# file", OK; the settings store then holds the path the writer takes. Then
# Capture video, Add video files (the chooser opens in the folder the program
# was started from), the movie, Open, Write DVD, Write DVD: the image file
# then holds the disc lsdvd reads; Finish, Preview: the previewer plays the
# preview disc. All by pointer and keyboard events (xdotool).
#   image-file-x.sh SOURCE_DIR BUILD_DIR
set -u
source "$(dirname "$0")/x-editor.sh"
x_editor_setup "$1" "$2" image-file-x
mkdir -p "$work/movies"
ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=3 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -map 0:v -map 1:a -c:v mpeg2video -b:v 5M \
  -aspect 4:3 -g 15 -c:a ac3 -b:a 192k -f dvd "$work/movies/holiday.mpg" ||
  fail "ffmpeg made no movie"
x_editor_start "$work/movies"
# The settings sheet: a shown window of its width (every window of the
# program is named Discaro).
sheet() { window_sized 401 599 0 10000 >/dev/null; }
image="$work/out/holiday.iso"
mkdir -p "$work/out"
wait_step 86 62 "Start"
at 885 76        # Menu
wait_window 150 250 150 250 >/dev/null || fail "Menu showed no menu"
at 886 190       # Settings...
for _ in $(seq 100); do sheet && break; sleep 0.1; done
sheet || fail "Menu > Settings... showed no settings sheet"
at 391 194       # the "Files and folders" tab
at 457 367       # the "Disc image file" field
xdotool type --delay 5 "$image"
at 509 530       # OK
for _ in $(seq 100); do sheet || break; sleep 0.1; done
! sheet || fail "OK left the settings sheet open"

key="$(utf16hex 'SOFTWARE\TERVANE\DISCARO\1.3\BURNELL')"
stored="$(sqlite3 "$DISCARO_REGISTRY_USER" "SELECT hex(data) FROM reg_values WHERE key = X'$key'" 2>&1)"
case "$stored" in
  "$(utf16hex "$image")"*) ;;
  *) fail "the settings store holds no image file $image (${stored:-nothing})" ;;
esac

at 263 52        # Capture video
wait_window 300 420 150 220 >/dev/null || fail "Capture video showed no note on the quality"
at 466 422       # OK to the quality's note
gone 300 420 150 220 || fail "OK left the quality's note open"
wait_step 263 62 "Capture video"
tray="$(pixel 200 590)"
at 65 463        # Add video files
chooser="$(wait_window 450 520 360 420)" || fail "Add video files showed no chooser"
wat "$chooser" 45 97    # holiday.mpg
wat "$chooser" 349 357  # Open
gone 450 520 360 420 || fail "Open left the chooser open"
# The movie's cut on the tray.
for _ in $(seq 300); do [ "$(pixel 200 590)" != "$tray" ] && break; sleep 0.1; done
[ "$(pixel 200 590)" != "$tray" ] || fail "the movie was not imported"
wait_strip 263 "Edit movies"
go_step 652 53 62 "Write DVD"  # the step (not the button)
# Write DVD (the button), again until its progress box shows: on a loaded
# machine the screen may show before it takes clicks.
for _ in $(seq 3); do
  at 701 542
  for _ in $(seq 100); do alone || break; sleep 0.1; done
  alone || break
done
alone && fail "Write DVD showed no progress box"
# The image is whole once the program says the disc is written (Write
# Another, Finish); the wait ends before the test's own limit, so a slow
# write says so.
written=
for _ in $(seq 1000); do written="$(window_sized 340 400 120 150)" && break; sleep 0.5; done
[ -n "$written" ] || fail "the disc was not written"
listing="$(lsdvd "$image" 2>/dev/null)"
case "$listing" in
  *"Title: 01, Length: 00:00:03"*) ;;
  *) fail "no disc of the movie in $image:"$'\n'"$listing" ;;
esac

# Preview after the write: the previewer plays the preview disc.
wat "$written" 232 100  # Finish
gone 340 400 120 150 || fail "Finish left the box open"
at 700 494       # Preview
# The middle of its window is no longer black: the title menu is shown.
picture() {
  local r g b
  read -r r g b <<<"$(root_pixel $((P_X + P_WIDTH / 2)) $((P_Y + P_HEIGHT / 2)))"
  [ -n "$b" ] && [ $((r + g + b)) -gt 120 ]
}
x_editor_expect_preview picture
echo ok
