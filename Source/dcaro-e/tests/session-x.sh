#!/usr/bin/env bash
# A person's session with the editing program, run under x-run.sh with a
# window manager (x-session.sh): the program started by `make run`'s script
# on a fresh tree; the disc image file chosen on the settings sheet; two
# movies imported, the first divided into two chapters; ten photos of the
# person's Pictures folder added; a menu theme chosen; the disc written to
# the image file; Preview. All by pointer and keyboard events (xdotool).
# The image then passes lsdvd (titles, chapters), a libdvdnav player's
# play-through of every title and press of every menu button, and each
# photo menu's frame shows the photos' thumbnails where its buttons are.
#   session-x.sh SOURCE_DIR BUILD_DIR
set -u
source "$(dirname "$0")/x-editor.sh"
x_editor_setup "$1" "$2" session-x
export HOME="$work/home"
pictures="$HOME/Pictures"
mkdir -p "$pictures" "$work/movies" "$work/out"

# Two short movies of different pictures and tones; ten photos of ten
# colours, far apart, with their shooting order in their names. Made while
# the program starts (each put in its folder whole), and waited for before
# the first click.
colours=(E02020 20C020 2040E0 E0E020 E020E0 20E0E0 F08020 8020F0 F0F0F0 404040)
make_media() {
  local made="$work/made" i
  mkdir -p "$made"
  ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=4 \
    -f lavfi -i sine=frequency=440:duration=4 -target ntsc-dvd "$made/first.mpg" &&
    ffmpeg -v error -nostdin -f lavfi -i smptebars=size=720x480:rate=30000/1001:duration=3 \
      -f lavfi -i sine=frequency=660:duration=3 -target ntsc-dvd "$made/second.mpg" &&
    mv "$made/first.mpg" "$made/second.mpg" "$work/movies/" || { echo "ffmpeg made no movies"; return 1; }
  for i in "${!colours[@]}"; do
    ffmpeg -v error -nostdin -f lavfi -i "color=c=0x${colours[$i]}:s=640x480" -frames:v 1 -q:v 2 \
      "$made/photo.jpg" && mv "$made/photo.jpg" "$(printf '%s/photo%02d.jpg' "$pictures" $((i + 1)))" ||
      { echo "ffmpeg made no photo"; return 1; }
  done
}
make_media &
media=$!
# A test that fails meanwhile leaves no ffmpeg running.
trap 'kill $(pgrep -P "$media" 2>/dev/null) "$media" 2>/dev/null; x_editor_cleanup' EXIT

# A drag from one point of the frame to another, as a hand moves.
drag() {
  xdotool mousemove --sync $((X + $1)) $((Y + $2)) mousedown 1
  for step in 1 2 3 4; do
    xdotool mousemove --sync $((X + $1 + ($3 - $1) * step / 4)) $((Y + $2 + ($4 - $2) * step / 4))
    sleep 0.05
  done
  xdotool mouseup 1
}

x_editor_start "$work/movies"
command -v openbox >/dev/null && xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' ||
  fail "no window manager runs"
wait "$media" || fail "the movies and photos were not made"

# Start: the disc's title, photos as well as movies.
wait_step 86 62 "Start"
at 140 181       # Disc title
xdotool type --delay 20 "Summer Trip"
at 557 366       # Photos

# Menu > Settings..., "Files and folders", the image file typed, OK.
image="$work/out/summer.iso"
at 885 76        # Menu
wait_window 150 250 150 250 >/dev/null || fail "Menu showed no menu"
at 886 190       # Settings...
sheet="$(wait_window 450 520 380 440)" || fail "Menu > Settings... showed no settings sheet"
wat "$sheet" 123 49     # the "Files and folders" tab
wat "$sheet" 190 221    # the "Disc image file" field
xdotool type --delay 5 "$image"
wat "$sheet" 240 384    # OK
gone 450 520 380 440 || fail "OK left the settings sheet open"
key="$(utf16hex 'SOFTWARE\TERVANE\DISCARO\1.3\BURNELL')"
stored="$(sqlite3 "$DISCARO_REGISTRY_USER" "SELECT hex(data) FROM reg_values WHERE key = X'$key'" 2>&1)"
case "$stored" in
  "$(utf16hex "$image")"*) ;;
  *) fail "the settings store holds no image file $image (${stored:-nothing})" ;;
esac

# Capture video: its note on the quality answered with Return; Add video
# files, both movies (a click, a shift-click), Open.
at 263 52
box="$(wait_window 300 420 150 220)" || fail "Capture video showed no note on the quality"
xdotool key Return
gone 300 420 150 220 || fail "Return left the quality's note open"
wait_step 263 62 "Capture video"
at 65 463        # Add video files
chooser="$(wait_window 450 520 360 420)" || fail "Add video files showed no chooser"
wat "$chooser" 45 97
xdotool keydown Shift_L
wat "$chooser" 45 113
xdotool keyup Shift_L
wat "$chooser" 349 357  # Open
gone 450 520 360 420 || fail "Open left the chooser open"
# The two cuts' thumbnails on the tray.
for _ in $(seq 300); do [ "$(pixel 350 590)" != "$(pixel 560 590)" ] && break; sleep 0.1; done
[ "$(pixel 350 590)" != "$(pixel 560 590)" ] || fail "the movies were not imported"

# Edit movies: the first cut chosen, the slider dragged past its middle,
# Divide: three cuts, the first movie's two chapters and the second's one.
wait_strip 263 "Edit movies"
go_step 263 78 80 "Edit movies"
at 200 190       # the first cut
drag 131 674 420 674
at 704 661       # Divide
for _ in $(seq 300); do [ "$(pixel 440 180)" != "$(pixel 620 180)" ] && break; sleep 0.1; done
[ "$(pixel 440 180)" != "$(pixel 620 180)" ] || fail "Divide made no third cut"

# Import stills: the Pictures folder is shown; Add all. Edit stills: the
# slide show's pictures three seconds each.
go_step 457 52 62 "Import stills"
for _ in $(seq 300); do [ "$(pixel 200 270)" != "$(pixel 600 270)" ] && break; sleep 0.1; done
at 706 496       # Add all
for _ in $(seq 300); do [ "$(pixel 194 598)" != "$(pixel 194 540)" ] && break; sleep 0.1; done
[ "$(pixel 194 598)" != "$(pixel 194 540)" ] || fail "Add all added no pictures"
wait_strip 457 "Edit stills"
go_step 457 78 80 "Edit stills"
at 670 658       # Slide-show settings
slides="$(wait_window 380 430 280 320)" || fail "Slide-show settings showed no dialog"
wat "$slides" 34 73     # 3 seconds
wat "$slides" 237 266   # OK
gone 380 430 280 320 || fail "OK left the slide-show settings open"

# Write DVD, then its DVD menu step: Theme, the still menus' Meadow, OK.
go_step 652 52 62 "Write DVD"
wait_strip 652 "DVD menu"
go_step 652 78 80 "DVD menu"
at 700 180       # Theme
themes="$(wait_window 540 600 330 380)" || fail "Theme showed no theme dialog"
wat "$themes" 405 178   # Meadow
wat "$themes" 391 328   # OK
gone 540 600 330 380 || fail "OK left the theme dialog open"

# Write DVD: the image file is whole once the program says the disc is
# written (Write Another, Finish); Finish.
wait_step 652 80 "DVD menu"
at 701 542       # Write DVD
written=
for _ in $(seq 3000); do written="$(window_sized 340 400 120 150)" && break; sleep 0.1; done
[ -n "$written" ] || fail "the disc was not written"
wat "$written" 232 100  # Finish
gone 340 400 120 150 || fail "Finish left the box open"
cp "$image" "$work/disc.iso" || fail "no image file $image"

# Preview: the previewer plays the preview disc, whose title menu its
# window shows (the theme's sky, where the video is black before). Its
# first play is the black jump-root clip, fifteen seconds at the player's
# pace: the image is judged meanwhile, the previewer's window at the end.
at 700 494
sky() {
  local r g b
  read -r r g b <<<"$(root_pixel $((P_X + 60)) $((P_Y + 80)))"
  [ -n "$b" ] && [ "$b" -gt 150 ] && [ "$b" -gt $((r + 40)) ]
}

# The image: three titles (the movies' cuts, the album, the slide show)
# with their chapters, as lsdvd reads them.
listing="$(lsdvd -c "$work/disc.iso" 2>/dev/null)"
for expected in "Title: 01, Length: 00:00:07.* Chapters: 03," "Title: 02, .* Chapters: 10," \
  "Title: 03, Length: 00:00:30.* Chapters: "; do
  grep -q "^$expected" <<<"$listing" || fail "lsdvd reads no \"$expected\":"$'\n'"$listing"
done
grep -q "^Title: 04" <<<"$listing" && fail "lsdvd reads more than three titles:"$'\n'"$listing"
# The volume is named by the title typed at the start.
grep -q "^Disc Title: SUMMER_TRIP$" <<<"$listing" || fail "the disc is not named by its title:"$'\n'"$listing"
grep "^Title" <<<"$listing"

# A libdvdnav player plays every title to its end and presses every
# button of every menu; each lands where the menu shows it leads.
xorriso -osirrox on -indev "$work/disc.iso" -extract /VIDEO_TS "$work/read/VIDEO_TS" >/dev/null 2>&1 ||
  fail "xorriso cannot read the image"
chmod -R u+w "$work/read"
mkdir -p "$work/menus"
walked="$("$build/bin/dvdnav-walk" --menus "$work/menus" "$work/read" 2>&1)" ||
  fail "the player stumbled:"$'\n'"$walked"
[ "$(grep -c "^title [123]: .*, end reached$" <<<"$walked")" = 3 ] || fail "a title did not play to its end:"$'\n'"$walked"
# The title menu: Play all, Chapters, Slide show, Pictures; the chapter
# menu's three chapters and its way back; the photo menu's two pages, eight
# photos and two, their ways on, back and home.
landings="first play: then menu vtsm 0 (4 buttons)
button 1 -> title 1 chapter 1
button 2: menu-2
button 3 -> title 3 chapter 1
button 4: menu-4
button 2.1 -> title 1 chapter 1
button 2.2 -> title 1 chapter 2
button 2.3 -> title 1 chapter 3
button 2.4: menu-top"
for k in 1 2 3 4 5 6 7 8; do landings+=$'\n'"button 4.$k -> title 2 chapter $k"; done
landings+="
button 4.9: menu-top
button 4.10: menu-4.10
button 4.10.1 -> title 2 chapter 9
button 4.10.2 -> title 2 chapter 10
button 4.10.3: menu-4
button 4.10.4: menu-top"
while read -r line; do
  grep -qxF "$line" <<<"$walked" || fail "no \"$line\" in the player's walk:"$'\n'"$walked"
done <<<"$landings"

# The menus' pictures show each button's thumbnail: a photo button the
# photo its album chapter shows, a chapter button the movie's picture where
# the chapter starts (the mean colour of the middle half of each, within 40
# a channel).
mean() { # FILE X Y W H [SECONDS]: the mean "R G B" of a rectangle of a picture
  ffmpeg -v error -nostdin ${6:+-ss "$6"} -i "$1" -frames:v 1 -vf "crop=$4:$5:$2:$3,scale=1:1:flags=area" \
    -f rawvideo -pix_fmt rgb24 - | od -An -tu1 | xargs
}
near() { # "R G B" "R G B"
  local a=($1) b=($2) i
  [ ${#a[@]} = 3 ] && [ ${#b[@]} = 3 ] || return 1
  for i in 0 1 2; do [ $((a[i] - b[i])) -le 40 ] && [ $((b[i] - a[i])) -le 40 ] || return 1; done
}
hex_rgb() { printf '%d %d %d' "0x${1:0:2}" "0x${1:2:2}" "0x${1:4:2}"; }
# Where the chapters of the first movie start: its first chapter's length.
second_chapter="$(lsdvd -c "$work/disc.iso" 2>/dev/null | sed -n 's/^.*Chapter: 01, Length: 00:00:\([0-9.]*\).*/\1/p' | head -1)"
starts=("$work/movies/first.mpg 0" "$work/movies/first.mpg $second_chapter" "$work/movies/second.mpg 0")
shown=0
while read -r path title chapter; do
  menu="${path%.*}"
  [ "$menu" = "$path" ] && menu=top
  read -r n x0 y0 x1 y1 < <(grep "^${path##*.} " "$work/menus/menu-$menu.buttons")
  [ -n "${y1:-}" ] || fail "menu-$menu has no button ${path##*.}"
  w=$((x1 - x0)) h=$((y1 - y0))
  thumbnail="$(mean "$work/menus/menu-$menu.vob" $((x0 + w / 4)) $((y0 + h / 4)) $((w / 2)) $((h / 2)))"
  if [ "$title" = 2 ]; then
    want="$(hex_rgb "${colours[$((chapter - 1))]}")"
  else
    read -r movie at <<<"${starts[$((chapter - 1))]}"
    want="$(mean "$movie" 180 120 360 240 "$at")"
  fi
  near "$thumbnail" "$want" || fail "button $path (title $title chapter $chapter) shows $thumbnail, not $want"
  echo "button $path (title $title chapter $chapter) shows $thumbnail for $want"
  shown=$((shown + 1))
done < <(sed -n 's/^button \([0-9.]*\.[0-9]*\) -> title \([12]\) chapter \([0-9]*\)$/\1 \2 \3/p' <<<"$walked")
# The theme chosen on the menu step: Meadow's light sky, not Harbour's night.
sky="$(mean "$work/menus/menu-top.vob" 0 0 200 40)"
read -r r g b <<<"$sky"
[ "$b" -gt 180 ] && [ "$g" -gt 130 ] || fail "the menus are not of the theme chosen (their sky is $sky)"
[ "$shown" = 13 ] || fail "$shown thumbnails judged, not the 3 chapters' and the 10 photos'"
x_editor_expect_preview sky
echo "ok: $SECONDS s"
