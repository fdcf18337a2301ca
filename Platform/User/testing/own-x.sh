# Shell functions (POSIX sh, sourced) of tests that run a program under an X
# server of their own (Xvfb), so that they may end the server under it:
#   own_x_start DIR [SCREEN]
#                       starts a server (its number in DIR/display, its
#                       output in DIR/xvfb.log; a screen of 1280x1024x24
#                       unless given), exports DISPLAY; its process id in
#                       $xpid
#   own_x_stop          ends the server, if any, and waits for it
#   until_true CMD...   polls CMD a tenth of a second at a time, up to 60 s
#   ended PID           true once the process has ended (or is a zombie)
# The caller's EXIT trap calls own_x_stop.
xpid=

until_true() {
    _tries=0
    until "$@"; do
        _tries=$((_tries + 1))
        [ $_tries -gt 600 ] && return 1
        sleep 0.1
    done
}

_own_x_answered() {
    test -s "$1/display" || ended "$xpid"
}

ended() {
    ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1")" = Z ]
}

# The server's own words stay in DIR/xvfb.log: a server that gave no
# display says there why (on the standard error), at once when it ended.
# It never resets: a server resets when its last client leaves, and drops
# every connection then, also one still being made. A test's short-lived
# clients (xdotool polling what is shown) leave while the program under
# test opens its display, which then fails under a busy machine.
own_x_start() {
    rm -f "$1/display"
    Xvfb -displayfd 3 -noreset -screen 0 "${2:-1280x1024x24}" 3>"$1/display" >"$1/xvfb.log" 2>&1 &
    xpid=$!
    if ! until_true _own_x_answered "$1" || ! test -s "$1/display"; then
        echo "the X server gave no display$(ended "$xpid" && echo " and ended"):" >&2
        cat "$1/xvfb.log" >&2
        return 1
    fi
    DISPLAY=":$(cat "$1/display")"
    export DISPLAY
}

own_x_stop() {
    [ -n "$xpid" ] || return 0
    kill "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
    xpid=
}
