#!/bin/bash
# Runs a command in the environment `make test` gives every test: settings
# stores, a temporary folder and an IPC scope of the build folder's own,
# made fresh for each run, so no test reads or writes the user's or the
# machine's stores or temporary files.
#
#   scripts/test-env.sh CMD [ARG...]          (build folder: $BUILD or build)
#   BUILD=build-asan scripts/test-env.sh CMD ...
#
# CMD may begin with NAME=VALUE settings of its own, as with env(1).
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: scripts/test-env.sh CMD [ARG...]" >&2
  exit 2
fi
build=$(realpath -m "${BUILD:-build}")
rm -rf "$build/test-env"
mkdir -p "$build/test-env/tmp"
exec env DISCARO_REGISTRY_USER="$build/test-env/user.sqlite" \
  DISCARO_REGISTRY_MACHINE="$build/test-env/machine.sqlite" \
  TMPDIR="$build/test-env/tmp" \
  DISCARO_IPC_SCOPE="$build" \
  "$@"
