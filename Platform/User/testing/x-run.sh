#!/bin/sh
# Runs a command under an X server of its own, as xvfb-run does, except that
# the server takes a free display itself (Xvfb -displayfd, which answers
# with the first display whose sockets it could bind, no lock file taken):
# servers started at once by tests side by side, of this run or another,
# never pick the same display. The server
# ends with the command; the command's status is the script's.
#
#   x-run.sh SCREEN COMMAND [ARG...]      (SCREEN as WIDTHxHEIGHTxDEPTH)
set -u
if [ $# -lt 2 ]; then
  echo "usage: x-run.sh SCREEN COMMAND [ARG...]" >&2
  exit 2
fi
. "$(dirname "$0")/own-x.sh"
screen=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/x-run.XXXXXX") || exit 1
trap 'own_x_stop; rm -rf "$dir"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
if ! own_x_start "$dir" "$screen"; then
  echo "x-run.sh: the X server gave no display" >&2
  exit 1
fi
status=0
"$@" || status=$?
exit "$status"
