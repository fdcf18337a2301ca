#!/usr/bin/env bash
# Installs the build into a fresh prefix, sets that tree up in settings
# stores of its own and builds a disc with the installed programs alone:
# nothing may reach back into the build folder.
set -euo pipefail
build="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/discaro-installed-XXXXXX")"
# The runtime folder is short, as a session's is: the servers' socket names
# under it must fit a socket address, which a deep TMPDIR would not.
runtime="$(mktemp -d /tmp/discaro-run-XXXXXX)"
cleanup() {
  # A build server started here ends by itself after its last client.
  pkill -KILL -f "^$work/prefix/bin/assemblo" 2>/dev/null || true
  rm -rf "$work" "$runtime"
}
trap cleanup EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > "$work/install.log"

# No installed file names the build folder in its run path.
while IFS= read -r file; do
  if readelf -d "$file" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    echo "FAIL: $file still finds its libraries in the build folder" >&2
    exit 1
  fi
done < <(find "$prefix/bin" "$prefix/lib" -type f)

export DISCARO_REGISTRY_USER="$work/user.sqlite"
export DISCARO_REGISTRY_MACHINE="$work/machine.sqlite"
export XDG_RUNTIME_DIR="$runtime"
chmod 0700 "$XDG_RUNTIME_DIR"
"$prefix/share/discaro/setup.sh" > "$work/setup.log"

# The title's streams (its menu holds 15 s of the clip) and its document
# are the input; the disc is the installed tree's work alone.
ffmpeg -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=15 -c:v mpeg2video -aspect 4:3 -g 15 \
  -bf 0 -b:v 3M -maxrate 7M -bufsize 1835k -f mpeg2video "$work/title.m2v" </dev/null
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=3:sample_rate=48000 -ac 2 -c:a ac3 -b:a 192k \
  "$work/title.ac3" </dev/null
"$build/bin/discaro-title-dvdml" --title "$work/title.m2v" "$work/title.ac3" "$work/title.dvdml"
mkdir "$work/final"
cd "$work"
"$prefix/bin/discaro-build" --dvdml "$work/title.dvdml" "$work/final" > "$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; echo "FAIL: the installed discaro-build could not build the disc" >&2; exit 1; }
[ -f "$work/final/VIDEO_TS/VIDEO_TS.IFO" ] || { echo "FAIL: no VIDEO_TS in the installed tree's disc" >&2; exit 1; }
titles="$(lsdvd "$work/final" 2>/dev/null | grep -c '^Title' || true)"
[ "$titles" -ge 1 ] || { echo "FAIL: lsdvd reads no title from the installed tree's disc" >&2; exit 1; }
# Every module the disc needed came from the installed tree.
if grep -rqF "$build" "$work/machine.sqlite" "$work/user.sqlite" 2>/dev/null; then
  echo "FAIL: a registration names the build folder" >&2
  exit 1
fi
echo "installed tree built a disc of $titles title(s)"
