#!/bin/sh
# Runs a command on the X server of DISPLAY (x-run.sh) with a window
# manager, openbox, as a person's desktop has: started first and known
# ready by its check window on the root, stopped by its pid afterwards.
# Arguments: the command and its arguments.
set -eu
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true' EXIT
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    i=$((i + 1))
    if [ $i -gt 100 ]; then echo "the window manager did not start"; exit 1; fi
    sleep 0.1
done
status=0
"$@" || status=$?
exit $status
