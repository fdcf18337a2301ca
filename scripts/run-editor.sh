#!/usr/bin/env bash
# Runs the editing program (or, with --program first, the automatic-mode
# program dcaro-a, the previewer dcaro-p, the camcorder watch qdpatsvr or the
# project clean-up tool discaro-eraser) from a build folder on the desktop's
# display:
# a machine hive of its own under BUILD/run-env (the installation's values,
# with the themes, first-play clips and test movie the build rendered, and
# the build's component servers registered), the user's own hive and
# temporary folder. Exit codes are the program's: 2 without a
# display, 1 for a refused start.
#   scripts/run-editor.sh [--program PROGRAM] [BUILD-DIR] [PROGRAM-ARGUMENTS...]
set -euo pipefail
program=dcaro-e
if [ "${1:-}" = "--program" ]; then
  program=$2
  shift 2
fi
case "$program" in
  dcaro-e|dcaro-a|dcaro-p|qdpatsvr|discaro-eraser) ;;
  *) echo "run-editor.sh: unknown program $program" >&2; exit 64 ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
[ $# -gt 0 ] && shift
run="$build/run-env"
mkdir -p "$run"
machine="$run/machine.sqlite"
[ -f "$machine" ] || rm -f "$run/servers-registered"
"$build/bin/discaro-registry-seed" --database "$machine" "$root/data/registry-machine.tsv" >/dev/null
local_values="$run/build-values.tsv"
{
  printf 'Software\\Tervane\\Discaro\\1.3\\DvdTheme\tThemeFolder\tREG_SZ\t%s\n' "$build/data/themes"
  printf 'Software\\Tervane\\Discaro\\1.3\\General\tDvdJumpRootFolderPath\tREG_SZ\t%s\n' "$build/data/jumproot"
  printf 'Software\\Tervane\\Discaro\\1.3\\General\tTestMoviePath\tREG_SZ\t%s\n' "$build/data/test-movie.mpg"
  # The camcorder watch starts the build's automatic-mode program.
  printf 'Software\\Tervane\\Discaro\\1.3\\General\tAutoAppPath\tREG_SZ\t%s\n' "$build/bin/dcaro-a"
  # What an installation gives a first start: work and capture folders of its
  # own (a user's own choice, kept in the user's hive, still comes first).
  printf 'Software\\Tervane\\Discaro\\1.3\tWorkFolder\tREG_SZ\t%s\n' "$run/work"
  printf 'Software\\Tervane\\Discaro\\1.3\tCaptureFolder\tREG_SZ\t%s\n' "$run/capture"
  # The folders that follow the work folder: unnamed, the DVD image folder
  # would be the work folder itself, which the image build empties of the
  # project's working files before it starts.
  printf 'Software\\Tervane\\Discaro\\1.3\tDvdImageFolder\tREG_SZ\t%s\n' "$run/work/DVDImage"
  printf 'Software\\Tervane\\Discaro\\1.3\tDvdStillFolder\tREG_SZ\t%s\n' "$run/work/DVDImage/DVDStill"
  printf 'Software\\Tervane\\Discaro\\1.3\tStillFolder\tREG_SZ\t%s\n' "$run/work/Still"
} >"$local_values"
mkdir -p "$run/work/DVDImage/DVDStill" "$run/work/Still" "$run/capture"
"$build/bin/discaro-registry-seed" --database "$machine" "$local_values" >/dev/null
export DISCARO_REGISTRY_MACHINE="$machine"
# The component servers the write road and the preview call, registered in
# this hive as the set-up step registers an installation's; again only when
# a server was rebuilt or the hive is new since the last registration.
stamp="$run/servers-registered"
servers=()
[ -f "$build/com-servers.txt" ] && mapfile -t servers < <(sed -n 's/^local://; /./p' "$build/com-servers.txt")
if [ ! -f "$stamp" ] ||
  [ -n "$(find -L "$build/com-servers.txt" "${servers[@]}" -newer "$stamp" -print -quit 2>/dev/null)" ]; then
  bash "$root/scripts/register-servers.sh" "$build" >/dev/null
  touch "$stamp"
fi
exec "$build/bin/$program" "$@"
