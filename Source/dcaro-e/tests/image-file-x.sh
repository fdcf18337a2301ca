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
source_dir="$(realpath "$1")"
build="$(realpath "$2")"
work="$(mktemp -d "${TMPDIR:-/tmp}/discaro-image-file-x-XXXXXX")"
editor=
cleanup() {
  # SIGTERM would ask whether to save the project and run on.
  [ -n "$editor" ] && kill -KILL "$editor" 2>/dev/null && wait "$editor" 2>/dev/null
  # A previewer the program started (the tree's own, nobody else's).
  for pid in $(pgrep -f "dcaro-p $tree/run-env/" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
tree="$work/tree"
mkdir -p "$tree" "$work/run" "$work/tmp"
chmod 700 "$work/run"
for entry in bin lib data com-servers.txt; do ln -s "$build/$entry" "$tree/$entry"; done
export DISCARO_REGISTRY_USER="$work/user.sqlite" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
export DISCARO_UI_BACKEND=sdl DISCARO_IPC_SCOPE="$work" DISCARO_SOUND_BACKEND=recorder
mkdir -p "$work/movies"
ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=3 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -map 0:v -map 1:a -c:v mpeg2video -b:v 5M \
  -aspect 4:3 -g 15 -c:a ac3 -b:a 192k -f dvd "$work/movies/holiday.mpg" ||
  { echo "FAIL: ffmpeg made no movie"; exit 1; }
(cd "$work/movies" && exec bash "$source_dir/scripts/run-editor.sh" "$tree") >"$work/editor.log" 2>&1 &
editor=$!

# The main frame: the 1024-pixel wide window named Discaro (the splash
# screen comes first).
frame=
for _ in $(seq 600); do
  for window in $(xdotool search --onlyvisible --name '^Discaro' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" -ge 1000 ] && frame=$window && break
  done
  [ -n "$frame" ] && break
  sleep 0.1
done
[ -n "$frame" ] || { echo "FAIL: the editing program showed no window"; cat "$work/editor.log"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$frame")"
# Points of the 1024x768 frame, from its top left corner.
at() { xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1; }
# The settings sheet: a shown window of its width (every window of the
# program is named Discaro).
sheet() {
  local window
  for window in $(xdotool search --onlyvisible --name '^Discaro' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$window" | sed 's/^/S_/')"
    [ "$S_WIDTH" -gt 400 ] && [ "$S_WIDTH" -lt 600 ] && return 0
  done
  return 1
}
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

utf16hex() { printf '%s' "$1" | iconv -t UTF-16LE | od -An -v -tx1 | tr -d ' \n' | tr a-f A-F; }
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
log() { iconv -f UTF-16LE -t UTF-8 "$work/tmp/QDPLOG.txt" 2>/dev/null; }
for _ in $(seq 120); do
  log | grep -q "ConversionPreviewingWaitThread::run" && break
  log | grep -q "Convert Error" && break
  sleep 1
done
log | grep -q "ConversionPreviewingWaitThread::run" ||
  { echo "FAIL: Preview started no previewer:"; log | grep -i "error" | tail -5; exit 1; }
# The previewer is still playing a few seconds on, and nobody said why not.
sleep 5
pgrep -f "dcaro-p $tree/run-env/" >/dev/null || { echo "FAIL: the previewer ended at once"; exit 1; }
if log | grep -q "PreviewerMessageBox\|Convert Error"; then
  echo "FAIL: the preview did not play:"; log | grep "PreviewerMessageBox\|Convert Error"; exit 1
fi
echo ok
