#!/bin/bash
# Runs a command in the environment `make test` gives every test: settings
# stores, a temporary folder and an IPC scope of its own, made fresh for
# this call and removed with everything in it when the call ends (after a
# failure, when the next call starts), so no test reads or writes the
# user's or the machine's stores or temporary files, nor those of another
# call running beside it (a `make test-one` during a whole run), and
# nothing a test left behind outlives the call.
#
#   scripts/test-env.sh CMD [ARG...]
#   scripts/test-env.sh ctest --test-dir build-asan ...
#
# CMD may begin with NAME=VALUE settings of its own, as with env(1).
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: scripts/test-env.sh CMD [ARG...]" >&2
  exit 2
fi
# The call's folder is directly under /tmp, whatever TMPDIR says: tests make
# sockets a few folders below it (the runtime folder's discaro/com/<hash>.sock
# under their own stores' folder), and a socket's whole path has at most 107
# bytes. It is named after the call's process: one whose process is gone was
# left by a call killed outright, and nobody uses it.
shopt -s nullglob
for left in /tmp/discaro-env-*; do
  pid=${left##*-}
  if [[ $pid =~ ^[0-9]+$ ]] && [ ! -d "/proc/$pid" ] && [ -O "$left" ]; then
    rm -rf "$left"
  fi
done

here="/tmp/discaro-env-$$"
rm -rf "$here"
mkdir -m 755 "$here" "$here/tmp"
status=0
# A failed command leaves its folder for a look at what the tests left there
# (a picture test's drawn and differing pictures), until the next call.
trap 'if [ "$status" = 0 ]; then rm -rf "$here"; else echo "test-env.sh: kept $here" >&2; fi' EXIT
# An interrupted call removes its folder too (EXIT runs on these exits).
trap 'status=0; exit 130' INT
trap 'status=0; exit 143' TERM
trap 'status=0; exit 129' HUP

# Tests run as root in CI, where a path built from an empty folder name lands
# at the top of the file system: what appears there during the call is named
# and fails it.
top_before=$(ls -A /)

env DISCARO_REGISTRY_USER="$here/user.sqlite" \
  DISCARO_REGISTRY_MACHINE="$here/machine.sqlite" \
  TMPDIR="$here/tmp" \
  DISCARO_IPC_SCOPE="$here" \
  "$@" || status=$?
left_at_top=$(comm -13 <(printf '%s\n' "$top_before" | sort) <(ls -A / | sort))
if [ -n "$left_at_top" ]; then
  echo "test-env.sh: the call left at the top of the file system: $(echo $left_at_top)" >&2
  [ "$status" != 0 ] || status=1
fi
exit "$status"
