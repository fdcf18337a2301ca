#!/usr/bin/env bash
# A disc image made as a person makes one (run under xvfb-run): the editing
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
  { echo "FAIL: ffmpeg made no movie"; exit 1; }
x_editor_start "$work/movies"
# The settings sheet: a shown window of its width (every window of the
# program is named Discaro).
sheet() { window_sized 401 599 0 10000 >/dev/null; }
image="$work/out/holiday.iso"
mkdir -p "$work/out"
sleep 1
at 885 76        # Menu
sleep 0.5
at 886 190       # Settings...
for _ in $(seq 100); do sheet && break; sleep 0.1; done
sheet || { echo "FAIL: Menu > Settings... showed no settings sheet"; exit 1; }
at 391 194       # the "Files and folders" tab
sleep 0.5
at 457 367       # the "Disc image file" field
xdotool type --delay 5 "$image"
at 509 530       # OK
for _ in $(seq 100); do sheet || break; sleep 0.1; done
! sheet || { echo "FAIL: OK left the settings sheet open"; exit 1; }

key="$(utf16hex 'SOFTWARE\TERVANE\DISCARO\1.3\BURNELL')"
name="$(utf16hex 'ImageFile')"
stored="$(sqlite3 "$DISCARO_REGISTRY_USER" "SELECT hex(data) FROM reg_values WHERE key = X'$key'" 2>&1)"
case "$stored" in
  "$(utf16hex "$image")"*) ;;
  *) echo "FAIL: the settings store holds no image file $image (${stored:-nothing})"; exit 1 ;;
esac

at 263 52        # Capture video
sleep 1
at 466 422       # OK to the quality's note
sleep 2
at 65 463        # Add video files
sleep 1
at 42 124        # holiday.mpg
sleep 1
at 42 124
at 351 385       # Open
sleep 5
at 652 53        # Write DVD (the step)
sleep 4
at 701 542       # Write DVD (the button)
# The image is whole once its size stays and lsdvd reads its title.
size=-1
for _ in $(seq 120); do
  sleep 1
  now="$(stat -c %s "$image" 2>/dev/null || echo -1)"
  [ "$now" -gt 0 ] && [ "$now" = "$size" ] && lsdvd "$image" >/dev/null 2>&1 && break
  size="$now"
done
listing="$(lsdvd "$image" 2>/dev/null)"
case "$listing" in
  *"Title: 01, Length: 00:00:03"*) ;;
  *) echo "FAIL: no disc of the movie in $image:"; echo "$listing"; tail -20 "$work/editor.log"; exit 1 ;;
esac

# Preview after the write: the previewer plays the preview disc.
at 559 383       # Finish
sleep 2
at 700 494       # Preview
x_editor_expect_preview
echo ok
