#!/usr/bin/env bash
# Registers every in-process component server of a build into the machine
# hive of the settings store with discaro-regsvr. Idempotent; does nothing
# when the build has no servers yet. Usage:
#   scripts/register-servers.sh [BUILD-DIR]
# The machine hive is /etc/discaro/registry.sqlite (or
# $DISCARO_REGISTRY_MACHINE); when it cannot be written (not root), the step
# says so and leaves it alone, so that a build never fails on it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
list="$build/com-servers.txt"
[ -f "$list" ] || exit 0
mapfile -t servers < <(grep -v '^[[:space:]]*$' "$list" || true)
((${#servers[@]})) || exit 0
hive="${DISCARO_REGISTRY_MACHINE:-/etc/discaro/registry.sqlite}"
dir="$(dirname "$hive")"
probe="$dir"
while [ ! -e "$probe" ]; do probe="$(dirname "$probe")"; done
if [ ! -w "$probe" ] || { [ -e "$hive" ] && [ ! -w "$hive" ]; }; then
  echo "register-servers: $hive cannot be written here; ${#servers[@]} server(s) left unregistered"
  exit 0
fi
modules=()
programs=()
for s in "${servers[@]}"; do
  case "$s" in
    local:*) programs+=("${s#local:}") ;;
    *) modules+=("$s") ;;
  esac
done
export DISCARO_REGISTRY_MACHINE="$hive"
# Local servers register themselves (into the machine hive) when run so.
for p in "${programs[@]}"; do
  "$p" -RegServer
done
((${#modules[@]})) || exit 0
exec "$build/bin/discaro-regsvr" --machine "${modules[@]}"
