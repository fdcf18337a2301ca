#!/usr/bin/env bash
# The suite's programs lose their X server under them (a server of the
# test's own), each started as `make run` starts it. Each time the program
# ends by itself, with the status of a normal close (0), and keeps what a
# close keeps:
# - the editing program, once with a disc title typed on the start screen of
#   a project never saved, once with the settings sheet up over a saved
#   project whose title was changed: the title is kept as a Yes to the save
#   question keeps it, in the project's own file or, never saved, in a new
#   file where the save chooser proposes one (a file already there under
#   that name is left alone); the suite's running state is taken back;
# - the automatic-mode program: its running state taken back;
# - the clean-up tool, with its dialog up;
# - the camcorder watch: its autostart entry kept.
#   display-lost-x.sh SOURCE_DIR BUILD_DIR
set -u
source "$(dirname "$0")/x-editor.sh"
source "$1/Platform/User/testing/own-x.sh"
x_editor_setup "$1" "$2" display-lost-x
trap 'x_editor_cleanup; own_x_stop' EXIT
projects="$work/projects"
mkdir -p "$projects"

# DiscaroState of the General key in the user's hive, as stored (hex).
state() {
  sqlite3 "$DISCARO_REGISTRY_USER" "SELECT hex(data) FROM reg_values WHERE key = X'$(utf16hex \
    'SOFTWARE\TERVANE\DISCARO\1.3\GENERAL')' AND fold = X'$(utf16hex DISCAROSTATE)'" 2>/dev/null
}
# A project file holds a title (stored as UTF-16 or as UTF-8).
holds() {
  grep -q "$2" "$1" 2>/dev/null || iconv -f UTF-16LE -t UTF-8 "$1" 2>/dev/null | grep -q "$2"
}
# The X server ends; the program ends by itself, with status 0.
lose_display() {
  kill "$xpid"
  until_true ended "$editor" || fail "still running after its display went away"
  local status=0
  wait "$editor" || status=$?
  editor=
  own_x_stop
  [ "$status" = 0 ] || fail "exit status $status after the display went away"
  [ "$(state)" = 00000000 ] || fail "the running state stays $(state)"
}

# Never saved: a file of the proposed name is there already.
echo "someone else's" >"$projects/Untitled.qdp"
own_x_start "$work" || fail "no X server"
x_editor_start "$projects"
wait_step 86 62 "Start"
at 140 181 # Disc title
xdotool type --delay 20 "Lost Screen"
# The program takes the pointer's events after the keys typed before them:
# once the menu a later click opens is shown, the title is in (a slow
# program would otherwise lose its server with keys still unread). A click
# away closes the menu again.
at 885 76 # Menu
wait_window 150 250 150 250 >/dev/null || fail "Menu showed no menu"
at 500 14
gone 150 250 150 250 || fail "the menu stays open"
lose_display
[ "$(cat "$projects/Untitled.qdp")" = "someone else's" ] || fail "the file already there was replaced"
kept=("$projects"/*.qdp)
[ ${#kept[@]} = 2 ] || fail "no project file besides the one there: ${kept[*]}"
saved="$(ls "$projects"/*.qdp | grep -v '/Untitled.qdp$')"
holds "$saved" "Lost Screen" || fail "$saved holds no title typed"
echo "never saved: kept in $(basename "$saved")"

# Saved before: opened from the command line, its title changed, the
# settings sheet up when the display goes.
mv "$saved" "$projects/trip.qdp"
own_x_start "$work" || fail "no X server"
(cd "$projects" && exec bash "$source_dir/scripts/run-editor.sh" "$tree" "$projects/trip.qdp") >"$work/editor.log" 2>&1 &
editor=$!
frame=
until_true eval 'frame="$(window_sized 1000 1100 600 800)"' || fail "no frame"
eval "$(xdotool getwindowgeometry --shell "$frame")"
wait_step 86 62 "Start"
at 140 181
xdotool key --delay 20 ctrl+a
xdotool type --delay 20 "Found Again"
at 885 76 # Menu
wait_window 150 250 150 250 >/dev/null || fail "Menu showed no menu"
at 886 190 # Settings...
wait_window 450 520 380 440 >/dev/null || fail "Menu > Settings... showed no settings sheet"
lose_display
holds "$projects/trip.qdp" "Found Again" || fail "trip.qdp holds no title typed"
[ "$(ls "$projects" | wc -l)" = 2 ] || fail "files besides the project's own: $(ls "$projects")"
echo "saved before: kept in trip.qdp"

# The other programs: started from the tree, each with its own X server.
start_other() {
  own_x_start "$work" || fail "no X server"
  (cd "$work" && exec bash "$source_dir/scripts/run-editor.sh" --program "$1" "$tree" "${@:2}") \
    >"$work/editor.log" 2>&1 &
  editor=$!
}
shows_window() { [ -n "$(xdotool search --onlyvisible --pid "$editor" 2>/dev/null)" ]; }

start_other dcaro-a /NOCHECK
until_true eval '[ "$(state)" = 01000000 ]' || fail "the automatic-mode program did not come up"
until_true shows_window || fail "the automatic-mode program shows no window"
lose_display
echo "automatic mode: ended"

start_other discaro-eraser
until_true shows_window || fail "the clean-up tool shows no window"
lose_display
echo "clean-up tool: ended"

export XDG_CONFIG_HOME="$work/config"
entry="$XDG_CONFIG_HOME/autostart"
start_other qdpatsvr
until_true eval '[ -n "$(ls "$entry" 2>/dev/null)" ]' || fail "the camcorder watch made no autostart entry"
lose_display
[ -n "$(ls "$entry")" ] || fail "the camcorder watch dropped its autostart entry"
echo "camcorder watch: ended"
echo ok
