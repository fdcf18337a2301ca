#!/bin/sh
# Under an X server (x-run.sh): the previewer plays a disc; F11 puts the
# video on the whole screen with the small remote floating over it. A shot
# of the root window shows both.
# Arguments: dcaro-p discaro-regsvr Glimvue.so
set -eu
. "$(dirname "$0")/previewer-disc.sh"

"$previewer" "\"$dir/preview\"" >"$dir/out" 2>&1 &
pid=$!
# The program's windows (each has a class; its menus have no title) are told
# apart by their size.
find_sized() { # width height
    for w in $(xdotool search --class . 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
        if [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ]; then echo "$w"; return 0; fi
    done
    return 1
}
wait_for() { # width height
    i=0
    while ! find_sized "$1" "$2" >/dev/null; do
        i=$((i + 1))
        if [ $i -gt 600 ]; then echo "no window of $1 x $2"; cat "$dir/out"; exit 1; fi
        sleep 0.1
    done
}
# The large layout on a 1024 x 768 screen; F11 puts the video on the whole
# screen and the dialog becomes the remote, behind it until called: the
# video's menu (right button) calls it to the point clicked.
wait_for 872 561
window=$(find_sized 872 561)
xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
xdotool key F11
wait_for 1024 768
sleep 0.5
xdotool mousemove 600 400 click 3
i=0
until menu=$(for w in $(xdotool search --class . 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
    [ "$X" = 600 ] && [ "$Y" = 400 ] && [ "$HEIGHT" -gt 100 ] && [ "$WIDTH" != 158 ] && echo "$w" && break
done); [ -n "$menu" ]; do
    i=$((i + 1))
    if [ $i -gt 50 ]; then echo "no menu"; cat "$dir/out"; exit 1; fi
    sleep 0.1
done
eval "$(xdotool getwindowgeometry --shell "$menu")"
# "Remote Control...", the fifth of the menu's ten items.
xdotool mousemove $((X + 40)) $((Y + HEIGHT * 9 / 20)) click 1
# The remote exists already, behind the video: wait for it to come to the
# point clicked.
i=0
while eval "$(xdotool getwindowgeometry --shell "$(find_sized 158 296)")" && { [ "$X" != 600 ] || [ "$Y" != 400 ]; }; do
    i=$((i + 1))
    [ $i -gt 100 ] && break
    sleep 0.1
done
if [ "$X" != 600 ] || [ "$Y" != 400 ]; then echo "the remote stayed at $X, $Y"; cat "$dir/out"; exit 1; fi
# The shot is taken again until the remote has painted its face, for a
# bounded while.
i=0
while :; do
    import -window root "$dir/shot1.png"
    # The remote's face over the video: mostly the light dialog colour.
    face=$(convert "$dir/shot1.png" -crop "140x120+$((X + 9))+$((Y + 170))" +repage -format "%[fx:mean]" info:)
    # The test pictures all over the rest of the screen: many colours.
    video=$(convert "$dir/shot1.png" -crop 500x300+20+20 +repage -format "%[fx:standard_deviation]" info:)
    awk -v f="$face" -v v="$video" 'BEGIN { exit !(f > 0.8 && v > 0.1) }' && break
    i=$((i + 1))
    [ $i -gt 20 ] && break
    sleep 0.2
done
# Kept beside the test for a look.
cp "$dir/shot1.png" "$PWD/dcaro-p-remote-under-x.png"
echo "face mean $face, video deviation $video"
awk -v f="$face" -v v="$video" 'BEGIN { exit !(f > 0.8 && v > 0.1) }' || {
    echo "the shot does not show the remote over playing full-screen video"
    cat "$dir/out"
    exit 1
}
