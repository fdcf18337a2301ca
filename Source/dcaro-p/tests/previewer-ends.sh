#!/bin/sh
# Under X servers of its own (Xvfb): the previewer, playing or with its
# message box up, is ended by SIGTERM, SIGTERM twice, SIGHUP, or by its X
# server going away. Each time it ends by itself, with exit status 0 and
# nothing on stderr (a sanitizer build's reports land there), within the
# bound of a hung process.
# Arguments: dcaro-p discaro-regsvr Glimvue.so OWN-X-FUNCTIONS
set -eu
. "$4"
. "$(dirname "$0")/previewer-disc.sh"
mkdir "$dir/empty"

fail() {
    echo "$case: $1"
    cat "$dir/out"
    exit 1
}
dialog_up() {
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
        [ "$WIDTH" = 872 ] && [ "$HEIGHT" = 561 ] && return 0
    done
    return 1
}
box_up() {
    dialog_up && tr -d '\000' 2>/dev/null <"$dir/QDPLOG.txt" | grep -q "PreviewerMessageBox"
}

# folder, what is up, how it is ended
for case in "preview dialog TERM" "preview dialog TERM2" "preview dialog HUP" "preview dialog X" \
    "empty box TERM" "empty box TERM2" "empty box HUP" "empty box X"; do
    set -- $case
    rm -f "$dir/QDPLOG.txt"
    own_x_start "$dir" 1024x768x24 || fail "no X server"
    "$previewer" "\"$dir/$1\"" >"$dir/out" 2>&1 &
    pid=$!
    until_true "${2}_up" || fail "no $2"
    case $3 in
    TERM) kill -TERM "$pid" ;;
    TERM2) kill -TERM "$pid"; kill -TERM "$pid" ;;
    HUP) kill -HUP "$pid" ;;
    X) kill "$xpid" ;;
    esac
    until_true ended "$pid" || fail "still running"
    status=0
    wait "$pid" || status=$?
    pid=
    [ "$status" = 0 ] || fail "exit status $status"
    [ ! -s "$dir/out" ] || fail "said something"
    own_x_stop
    echo "$case: ended"
done
