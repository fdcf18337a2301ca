#!/usr/bin/env bash
# Every entry of a run path in the build starts at the file's own folder or
# at the root. The loader takes an empty or relative entry from the working
# folder, so a program started from the build would look there for the
# libraries it needs.
set -euo pipefail
build="$1"
status=0
while IFS= read -r file; do
  path="$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')"
  [ -n "$path" ] || continue
  IFS=: read -r -a entries <<< "$path:"
  for entry in "${entries[@]}"; do
    case "$entry" in
      /* | '$ORIGIN' | '$ORIGIN/'*) ;;
      *) echo "FAIL: $file: run path [$path] has the entry '$entry'" >&2; status=1; break ;;
    esac
  done
done < <(find "$build/bin" "$build/lib" -type f)
exit "$status"
