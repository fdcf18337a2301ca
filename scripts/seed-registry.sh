#!/usr/bin/env bash
# Seeds the machine hive of the settings store with the installation's values
# from data/registry-machine.tsv. Idempotent. Usage:
#   scripts/seed-registry.sh [BUILD-DIR] [--database FILE]
# Without --database it writes /etc/discaro/registry.sqlite (or
# $DISCARO_REGISTRY_MACHINE), which needs root.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build="$1"
  shift
fi
tool="$build/bin/discaro-registry-seed"
if [ ! -x "$tool" ]; then
  cmake --build "$build" --target discaro-registry-seed
fi
exec "$tool" "$@" "$root/data/registry-machine.tsv"
