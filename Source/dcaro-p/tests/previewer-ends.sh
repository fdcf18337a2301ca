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

# A failed case says what it waited for and what there was to see: the
# previewer's output and log, where its threads were if it still ran, and
# the X server's windows.
fail() {
    echo "$case: $1 (after $(($(date +%s) - started)) s of the case)"
    echo "--- the previewer's output:"
    cat "$dir/out" 2>/dev/null || true
    echo "--- its log:"
    tr -d '\000\r' 2>/dev/null <"$dir/QDPLOG.txt" | tail -n 80 || true
    if [ -n "$pid" ] && ! ended "$pid"; then
        echo "--- it still runs ($(ps -o stat=,etime=,time= -p "$pid" 2>/dev/null)); its threads:"
        if command -v gdb >/dev/null; then
            timeout 60 gdb -batch -nx -p "$pid" -ex 'thread apply all bt' 2>&1 | grep -E '^(Thread|#)' || true
        else
            for t in /proc/"$pid"/task/*; do echo "$t $(cat "$t/comm" "$t/wchan" 2>/dev/null | tr '\n' ' ')"; done
        fi
    fi
    echo "--- the X server's output:"
    cat "$dir/xvfb.log" 2>/dev/null || true
    echo "--- windows of ${DISPLAY:-no display} (visible: $(xdotool search --onlyvisible --class . 2>/dev/null | tr '\n' ' ')):"
    xwininfo -root -tree 2>&1 | grep -v '^ *$' | head -n 60 || true
    exit 1
}
dialog_up() {
    for w in $(xdotool search --onlyvisible --class . 2>/dev/null); do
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
    started=$(date +%s)
    own_x_start "$dir" 1024x768x24 || fail "no X server"
    "$previewer" "\"$dir/$1\"" >"$dir/out" 2>&1 &
    pid=$!
    until_true "${2}_up" || fail "no $2 came up"
    case $3 in
    TERM) kill -TERM "$pid" ;;
    TERM2) kill -TERM "$pid"; kill -TERM "$pid" ;;
    HUP) kill -HUP "$pid" ;;
    X) kill "$xpid" ;;
    esac
    until_true ended "$pid" || fail "still running after its $3"
    status=0
    wait "$pid" || status=$?
    pid=
    [ "$status" = 0 ] || fail "exit status $status"
    [ ! -s "$dir/out" ] || fail "said something"
    own_x_stop
    echo "$case: ended"
done
