#!/usr/bin/env bash
# The camcorder watch on a real display (run under x-run.sh): its start
# writes an autostart entry that desktop-file-validate accepts; a second
# start opens the first's main dialog, which shows its texts and closes on a
# click on OK; "/terminate" (any letter case) ends
# the first within 10 s and removes the entry; an entry that names another
# program is never removed.
#   qdpatsvr-x.sh QDPATSVR
set -u
program="$1"
work="$(mktemp -d)"
first=
trap '[ -n "$first" ] && kill "$first" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" DISCARO_REGISTRY_USER="$work/user.sqlite"
export DISCARO_REGISTRY_MACHINE="$work/machine.sqlite" DISCARO_UI_BACKEND=sdl DISCARO_IPC_SCOPE="$work"
# No session bus here: the program runs without its icon, silently.
unset DBUS_SESSION_BUS_ADDRESS
entry="$XDG_CONFIG_HOME/autostart/Discaro Camcorder Watch.desktop"
fail() { echo "$1"; exit 1; }
. "$(dirname "$0")/x-windows.sh"

"$program" &
first=$!
for _ in $(seq 100); do [ -f "$entry" ] && break; sleep 0.1; done
[ -f "$entry" ] || fail "the first start wrote no autostart entry"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
grep -qx "Exec=$(readlink -f "$program")" "$entry" || fail "the entry does not start the program: $(cat "$entry")"

# The program shows nothing of its own until asked: its window is hidden.
[ -z "$(windows)" ] || fail "the first start showed a window"
timeout 20 "$program" || fail "a second start ended with $?"
dialog=$(main_dialog) || fail "the second start opened no main dialog"
kill -0 "$first" 2>/dev/null || fail "the first start ended"
# The dialog shows its text and buttons (dark ink on the light face where
# the text and OK stand), and a click on OK closes it.
# The dialog's children paint after it is mapped (on a slow machine, the
# button seconds after the text): looked at again until both show.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
ink() { convert "$work/main.png" -crop "$1" +repage -colorspace gray -threshold 50% -format "%[fx:mean]" info:; }
painted=
for _ in $(seq 100); do
  import -window root "$work/main.png"
  awk -v t="$(ink "360x40+$((X + 19))+$((Y + 44))")" -v b="$(ink "80x20+$((X + 301))+$((Y + 139))")" \
      'BEGIN { exit !(t < 0.98 && b < 0.98) }' && painted=1 && break
  sleep 0.3
done
[ -n "$painted" ] || { cp "$work/main.png" "$PWD/qdpatsvr-main-under-x.png"; fail "the main dialog shows no text or buttons"; }
xdotool mousemove $((X + 3 + 292 + 46)) $((Y + 28 + 108 + 13)) click 1
for _ in $(seq 50); do [ -z "$(windows)" ] && break; sleep 0.1; done
[ -z "$(windows)" ] || fail "a click on OK left the main dialog open"

started=$(date +%s)
timeout 20 "$program" /terminate || fail "/terminate ended with $?"
# The lock comes free before the first's process has ended: its end is
# waited for within the same 10 s.
while kill -0 "$first" 2>/dev/null && [ $(( $(date +%s) - started )) -le 10 ]; do sleep 0.1; done
kill -0 "$first" 2>/dev/null && fail "the first start still runs 10 s after /terminate"
wait "$first"
first=
[ $(( $(date +%s) - started )) -le 10 ] || fail "/terminate took more than 10 s"
[ -e "$entry" ] && fail "/terminate left the autostart entry"

# Another program's entry under the same name stays.
mkdir -p "$(dirname "$entry")"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/true\n' > "$entry"
"$program" &
first=$!
# It writes no entry of its own here: its socket beside the lock shows it
# has taken the lock, so the /TERMINATE below is a second start.
for _ in $(seq 200); do [ -n "$(find "$XDG_RUNTIME_DIR" -name '*.sock' 2>/dev/null)" ] && break; sleep 0.1; done
[ -n "$(find "$XDG_RUNTIME_DIR" -name '*.sock' 2>/dev/null)" ] || fail "the start beside another program's entry took no lock"
timeout 20 "$program" /TERMINATE || fail "/TERMINATE ended with $?"
for _ in $(seq 200); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
kill -0 "$first" 2>/dev/null && fail "the start beside another program's entry still runs 20 s after /TERMINATE"
wait "$first"
first=
grep -q 'Exec=/usr/bin/true' "$entry" || fail "another program's entry was removed"

# An end by signal keeps the entry; without a running copy, /TERMINATE
# removes this program's entry and starts nothing.
rm -f "$entry"
"$program" &
first=$!
for _ in $(seq 100); do [ -f "$entry" ] && break; sleep 0.1; done
kill -TERM "$first"
wait "$first"
first=
[ -f "$entry" ] || fail "an end by signal removed the entry"
timeout 20 "$program" /terminate || fail "a lone /terminate ended with $?"
[ -e "$entry" ] && fail "a lone /terminate left the entry"
[ -z "$(windows)" ] || fail "a lone /terminate showed a window"
echo ok
