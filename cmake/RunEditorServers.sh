#!/usr/bin/env bash
# `make run` and `make run-a` (scripts/run-editor.sh) start the program over
# a machine hive that holds the build's component servers, so that the write
# road and the preview find them: run on a build of its own (the build's
# programs and modules, linked) without a display, the script leaves the
# stream checker's class pointing at the build's module, for both programs.
#   cmake/RunEditorServers.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build="$(realpath "$2")"
work="$(mktemp -d "${TMPDIR:-/tmp}/discaro-run-servers-XXXXXX")"
trap 'rm -rf "$work"' EXIT

utf16hex() { printf '%s' "$1" | iconv -t UTF-16LE | od -An -v -tx1 | tr -d ' \n' | tr a-f A-F; }
# The stream checker of the DVDML verifier, as the build looks it up.
key="$(utf16hex 'SOFTWARE\CLASSES\CLSID\{EA830B88-C7E2-4F04-A025-54E4B27617F2}\INPROCSERVER32')"
module="$(utf16hex "$build/lib/DvdmlVerifier.so")"

failed=0
for program in dcaro-e dcaro-a; do
  tree="$work/$program"
  mkdir -p "$tree"
  for entry in bin lib data com-servers.txt; do ln -s "$build/$entry" "$tree/$entry"; done
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u DISCARO_UI_BACKEND DISCARO_REGISTRY_USER="$work/user.sqlite" \
    bash "$source_dir/scripts/run-editor.sh" --program "$program" "$tree" >"$work/out" 2>&1 || status=$?
  if [ "$status" -ne 2 ]; then
    echo "FAIL: $program through run-editor.sh ended $status, not 2 (no display):"; cat "$work/out"; failed=1
  fi
  hive="$tree/run-env/machine.sqlite"
  data="$(sqlite3 "$hive" "SELECT hex(data) FROM reg_values WHERE key = X'$key' AND name = X''" 2>&1 || true)"
  case "$data" in
    "$module"*) ;;
    *) echo "FAIL: $program's hive does not register the stream checker at $build/lib/DvdmlVerifier.so (${data:-nothing})"
       failed=1 ;;
  esac
done
exit $failed
