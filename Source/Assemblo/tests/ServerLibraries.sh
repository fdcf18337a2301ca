#!/usr/bin/env bash
# The build server and the modules it loads for every disc reach no part of
# the drawing layer (the raster calls over cairo and HarfBuzz): a disc's
# sub-pictures are read without it, and loading it costs every build tens of
# milliseconds before its first step.
set -euo pipefail
status=0
for file in "$@"; do
  if found="$(ldd "$file" | grep -E 'libPlatformGdi|libcairo|libharfbuzz')"; then
    echo "FAIL: $file loads the drawing layer:" >&2
    echo "$found" >&2
    status=1
  fi
done
exit "$status"
