# Shell functions of the editing program's X tests (sourced): the program
# started as `make run` starts it, on a tree of its own that links the
# build's programs and data, with stores, run and temporary folders of the
# test's own; pointer and keyboard events through xdotool.
#   x_editor_setup SOURCE_DIR BUILD_DIR NAME   (sets work, tree, source_dir, build)
#   x_editor_start FOLDER                      (the program started from FOLDER)

editor=
x_editor_cleanup() {
  # SIGTERM would ask whether to save the project and run on.
  [ -n "$editor" ] && kill -KILL "$editor" 2>/dev/null && wait "$editor" 2>/dev/null
  # A previewer the program started (the tree's own, nobody else's).
  for pid in $(pgrep -f "dcaro-p $tree/run-env/" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}

x_editor_setup() {
  x_name=$3
  source_dir="$(realpath "$1")"
  build="$(realpath "$2")"
  work="$(mktemp -d "${TMPDIR:-/tmp}/discaro-$3-XXXXXX")"
  tree="$work/tree"
  trap x_editor_cleanup EXIT
  mkdir -p "$tree" "$work/run" "$work/tmp"
  chmod 700 "$work/run"
  for entry in bin lib data com-servers.txt; do ln -s "$build/$entry" "$tree/$entry"; done
  export DISCARO_REGISTRY_USER="$work/user.sqlite" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
  export DISCARO_UI_BACKEND=sdl DISCARO_IPC_SCOPE="$work" DISCARO_SOUND_BACKEND=recorder
}

# The main frame: the program's 1024-pixel wide window (the splash screen
# comes first); X, Y: its top left corner on the root. The programs' windows
# are known by having a class (WM_CLASS): each carries its own caption, and
# menus and tooltips none.
frame=
x_editor_start() {
  (cd "$1" && exec bash "$source_dir/scripts/run-editor.sh" "$tree") >"$work/editor.log" 2>&1 &
  editor=$!
  local window
  # Minutes, not seconds: a start under the thread checker on a busy
  # machine takes over one. A program that ended fails at once.
  for _ in $(seq 3000); do
    kill -0 "$editor" 2>/dev/null || break
    for window in $(xdotool search --onlyvisible --class . 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$window")"
      [ "$WIDTH" -ge 1000 ] && frame=$window && break
    done
    [ -n "$frame" ] && break
    sleep 0.1
  done
  [ -n "$frame" ] || { echo "FAIL: the editing program showed no window"; cat "$work/editor.log"; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$frame")"
}

# The pointer to a point of the screen. xdotool's --sync waits for the
# pointer to move: when it already stands there (a second click at one
# point), xdotool would wait out its own timeout, 15 s, before going on.
pointer_to() {
  local X0= Y0=
  eval "$(xdotool getmouselocation --shell | sed -n 's/^\([XY]\)=/\10=/p')"
  [ "$X0" = "$1" ] && [ "$Y0" = "$2" ] || xdotool mousemove --sync "$1" "$2"
}
# A click at a point of the frame, from its top left corner.
at() {
  pointer_to $((X + $1)) $((Y + $2))
  xdotool click 1
}

# A shown window of the program other than the frame whose size lies in
# WMIN..WMAX x HMIN..HMAX; prints its id.
window_sized() {
  local w
  for w in $(xdotool search --onlyvisible --class . 2>/dev/null); do
    [ "$w" = "$frame" ] && continue
    W_WIDTH=
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | sed 's/^/W_/')"
    [ -n "${W_WIDTH:-}" ] && [ "$W_WIDTH" -ge "$1" ] && [ "$W_WIDTH" -le "$2" ] && [ "$W_HEIGHT" -ge "$3" ] && [ "$W_HEIGHT" -le "$4" ] &&
      echo "$w" && return 0
  done
  return 1
}
wait_window() {
  local w
  for _ in $(seq 300); do w="$(window_sized "$@")" && echo "$w" && return 0; sleep 0.1; done
  return 1
}
gone() {
  for _ in $(seq 300); do window_sized "$@" >/dev/null || return 0; sleep 0.1; done
  return 1
}
# A click at a point of a window, from its top left corner.
wat() {
  eval "$(xdotool getwindowgeometry --shell "$1" | sed 's/^/W_/')"
  pointer_to $((W_X + $2)) $((W_Y + $3))
  xdotool click 1
}
# A pixel of the screen, "R G B".
root_pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n 's/^0,0: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}

# A failure says what was on the screen and leaves the program's logs (in
# the build folder).
fail() {
  echo "FAIL: $*"
  import -window root "$build/$x_name-failure.png" 2>/dev/null && echo "the screen: $build/$x_name-failure.png"
  cp "$work/editor.log" "$build/$x_name-editor.log" 2>/dev/null
  log >"$build/$x_name-QDPLOG.txt"
  log | grep -i "error" | tail -5
  kill -0 "$editor" 2>/dev/null || { echo "the program ended:"; tail -20 "$work/editor.log"; }
  exit 1
}

# Pixels of the frame, "R G B".
pixel() { root_pixel $((X + $1)) $((Y + $2)); }
# The step bar's button at a point is the current step's (deep blue; the
# pointer, away from the bar, lights no button), and the step's screen
# stands alone (the transition's windows are gone).
blue() { # X Y MAX-RED: the pixel is blue, its red at most MAX-RED
  local r g b
  read -r r g b <<<"$(pixel "$1" "$2")"
  [ -n "$b" ] && [ "$r" -le "$3" ] && [ "$b" -gt $((r + 60)) ]
}
alone() { [ "$(xdotool search --onlyvisible --class . 2>/dev/null | wc -l)" -eq 1 ]; }
current_step() { blue "$1" "$2" 110 && alone; }
# The pointer to the step bar's empty middle, where it lights no button.
rest() { pointer_to $((X + 500)) $((Y + 14)); }
wait_step() {
  rest
  for _ in $(seq 300); do current_step "$1" "$2" && return 0; sleep 0.1; done
  fail "$3 is not the current step"
}
# A click on a step's button at X Y of the frame, again until the step is
# current (its button's colour read at X CHECK-Y): the program enables the
# step bar's buttons only when it is next idle, so a click that comes while
# it still takes in what was just added (a movie, pictures) goes nowhere.
# Slow programs (under a sanitizer) show it every time.
go_step() { # X Y CHECK-Y NAME
  for _ in $(seq 5); do
    at "$1" "$2"
    rest
    for _ in $(seq 100); do current_step "$1" "$3" && return 0; sleep 0.1; done
  done
  fail "$4 is not the current step"
}
# The step bar's strip under the current step (its second screen) shows
# light blue while its pair is open, enabled or not. It takes a click once
# its caption is drawn dark, not grey: the program enables it when it is
# next idle after the first screen holds what the second works on, never
# while a box of the program's work is up, and a click that comes before
# goes nowhere (a slow machine shows the grey caption a while after the box
# has gone).
strip_caption_dark() { # X: the darkest red of the strip's caption, below 100
  local darkest
  darkest="$(import -window root -crop "80x9+$((X + $1 - 40))+$((Y + 73))" -depth 8 txt:- 2>/dev/null |
    sed -n 's/^[0-9]*,[0-9]*: *(\([0-9]*\),.*/\1/p' | sort -n | head -n 1)"
  [ -n "$darkest" ] && [ "$darkest" -lt 100 ]
}
wait_strip() {
  rest
  for _ in $(seq 300); do blue "$1" 80 255 && strip_caption_dark "$1" && alone && return 0; sleep 0.1; done
  fail "the step bar's $2 stays disabled"
}

# The utf-16 hexadecimal form of a text, as the settings store keys it.
utf16hex() { printf '%s' "$1" | iconv -t UTF-16LE | od -An -v -tx1 | tr -d ' \n' | tr a-f A-F; }

# The program's log (utf-16).
log() { iconv -f UTF-16LE -t UTF-8 "$work/tmp/QDPLOG.txt" 2>/dev/null; }

# Waits until Preview started the previewer and its window shows what the
# command given looks for (it reads the window's corner and size in P_X,
# P_Y, P_WIDTH, P_HEIGHT): the previewer plays the preview disc. It runs on
# then, without a word of why not.
x_editor_expect_preview() {
  for _ in $(seq 600); do
    log | grep -q "ConversionPreviewingWaitThread::run" && break
    log | grep -q "Convert Error" && break
    sleep 0.2
  done
  log | grep -q "ConversionPreviewingWaitThread::run" || fail "Preview started no previewer"
  local previewer shown=
  previewer="$(wait_window 800 950 500 620)" || fail "Preview showed no previewer's window"
  eval "$(xdotool getwindowgeometry --shell "$previewer" | sed 's/^/P_/')"
  for _ in $(seq 600); do
    "$@" && shown=yes && break
    sleep 0.1
  done
  [ -n "$shown" ] || fail "the previewer does not show what $1 looks for"
  pgrep -f "dcaro-p $tree/run-env/" >/dev/null || fail "the previewer ended"
  if log | grep -q "PreviewerMessageBox\|Convert Error"; then
    fail "the preview did not play: $(log | grep "PreviewerMessageBox\|Convert Error")"
  fi
}
