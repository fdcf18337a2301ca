#!/usr/bin/env bash
# The set-up of an installed tree (installed as P/share/discaro/setup.sh):
# writes the installation values into the machine hive of the settings store,
# naming this tree's data folders, and registers this tree's component
# servers. Idempotent. The hive is $DISCARO_REGISTRY_MACHINE, else
# /etc/discaro/registry.sqlite (which needs root).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
prefix="$(cd "$here/../.." && pwd)"
values="$(mktemp)"
trap 'rm -f "$values"' EXIT
# The values name the data of a system-wide installation; this tree's own
# folders stand in their place.
while IFS= read -r line || [ -n "$line" ]; do
  printf '%s\n' "${line//\/usr\/share\/discaro/$prefix/share/discaro}"
done < "$here/registry-machine.tsv" > "$values"
# A build tree reads the build's document templates from its source folder.
printf 'Software\\Tervane\\Discaro\\1.3\\Multiplexer\tXml\tREG_SZ\t%s\n' "$prefix/share/discaro/Multiplexer/Xml" >> "$values"
"$prefix/bin/discaro-registry-seed" "$values"

modules=()
while IFS= read -r entry || [ -n "$entry" ]; do
  case "$entry" in
    '') ;;
    local:*) "$prefix/${entry#local:}" -RegServer ;;
    *) modules+=("$prefix/$entry") ;;
  esac
done < "$here/com-servers.txt"
if ((${#modules[@]})); then
  "$prefix/bin/discaro-regsvr" --machine "${modules[@]}"
fi
