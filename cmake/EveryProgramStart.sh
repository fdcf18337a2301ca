#!/usr/bin/env bash
# Every program of the build folder (test programs and fuzz replays aside)
# answers "--help" with its usage on standard output (status 0) and an
# unknown option with its usage on standard error (another status), each
# within its bound (5 s; a sanitizer's build, many times slower to load and
# run beside the rest of the suite, gives more) and without a display, before it does anything: nothing is
# written into its working folder, its temporary folder, its home, its
# runtime folder or its settings stores. Run by CTest as EveryProgramStart:
#   cmake/EveryProgramStart.sh BIN-FOLDER EXCEPTIONS-FILE [SECONDS]
# EXCEPTIONS-FILE names the programs not held to it, one a line, each with
# its reason ("name reason..."; "#" starts a comment).
set -u
bin="$(cd "$1" && pwd)"
exceptions="$2"
bound="${3:-5}"
failed=0
checked=0
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
excepted() {
  grep -v '^[[:space:]]*#' "$exceptions" | awk '{print $1}' | grep -qx -- "$1"
}
for program in "$bin"/*; do
  name="$(basename "$program")"
  [ -f "$program" ] && [ -x "$program" ] || continue
  case "$name" in *Tests | *-regression | *.so | *.dll | *.ax) continue ;; esac
  excepted "$name" && continue
  checked=$((checked + 1))
  for argument in --help --no-such-option; do
    w="$scratch/$name$argument"
    mkdir -p "$w/cwd" "$w/tmp" "$w/home" "$w/run"
    chmod 700 "$w/run"
    # timeout ends the program's whole process group, the commands it
    # started included.
    (cd "$w/cwd" && exec env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$w/tmp" HOME="$w/home" XDG_RUNTIME_DIR="$w/run" \
      DISCARO_REGISTRY_USER="$w/user.sqlite" DISCARO_REGISTRY_MACHINE="$w/machine.sqlite" \
      timeout -k 1 "$bound" "$program" "$argument" </dev/null >"$w/out" 2>"$w/err")
    status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
      echo "$name $argument: still running after $bound s"; failed=1
    elif [ "$argument" = --help ]; then
      if [ "$status" -ne 0 ] || ! grep -qi '^usage:' "$w/out"; then
        echo "$name --help: status $status, no usage on standard output"; failed=1
      fi
    elif [ "$status" -eq 0 ] || ! grep -qi '^usage:' "$w/err"; then
      echo "$name $argument: status $status, no usage on standard error"; failed=1
    fi
    written="$(cd "$w" && find cwd tmp home run user.sqlite machine.sqlite -mindepth 1 -print 2>/dev/null | head -3;
      ls user.sqlite machine.sqlite 2>/dev/null)"
    if [ -n "$written" ]; then
      echo "$name $argument wrote:" $written; failed=1
    fi
    rm -rf "$w"
  done
done
if [ "$checked" -eq 0 ]; then
  echo "no program in $bin"; failed=1
fi
exit $failed
