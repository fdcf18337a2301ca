#!/bin/bash
# The build's outputs the tests matching a regular expression run: each
# test's program and every file of the build its command or environment
# names (a script's programs), as paths relative to the build folder, one a
# line ("all" for a test given the build folder or its bin/ or lib/), for
# `cmake --build BUILD --target ...` (Ninja takes an output for a target).
# Building a test program builds the helpers it starts (its dependencies).
#
#   scripts/test-targets.sh BUILD REGEX
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: scripts/test-targets.sh BUILD REGEX" >&2
  exit 2
fi
build=$(realpath "$1")
regex=$2
# The test list of a changed CMakeLists.txt first: CTest reads what the last
# configure wrote.
cmake --build "$build" --target build.ninja >/dev/null
tests=$(ctest --test-dir "$build" -R "$regex" --show-only=json-v1)
outputs=$(ninja -C "$build" -t targets all | sed 's/: .*//')
python3 - "$build" <(printf '%s' "$tests") <(printf '%s' "$outputs") <<'EOF'
import json, os, sys

build = sys.argv[1]
known = set(open(sys.argv[3]).read().split("\n"))
wanted = []
for test in json.load(open(sys.argv[2])).get("tests", []):
    words = list(test.get("command", []))
    for p in test.get("properties", []):
        if p["name"] == "ENVIRONMENT":
            words += p["value"]
    for word in words:
        word = word.split("=", 1)[-1]  # NAME=VALUE, -DNAME=VALUE
        if word in (build, build + "/bin", build + "/lib"):
            wanted = ["all"]  # a test of the whole build (its installation, its run paths, every program)
            break
        if not word.startswith(build + "/"):
            continue
        relative = os.path.relpath(word, build)
        if relative in known and relative not in wanted:
            wanted.append(relative)
    if wanted == ["all"]:
        break
print("\n".join(wanted))
EOF
