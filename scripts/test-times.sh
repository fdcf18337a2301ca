#!/bin/bash
# What the tests of the last run cost, from CTest's own record of it
# (Testing/Temporary/CTestCostData.txt of the build folder) and the tests'
# properties: the sum of the tests' seconds, the slowest tests, and the
# longest chain of tests that cannot run beside each other, a floor under
# the run's time however many cores it has.
#
#   scripts/test-times.sh [BUILD]        (build folder: build)
#   TOP=40 scripts/test-times.sh build   (how many of the slowest: 20)
#
# A test marked RUN_SERIAL runs alone, so all of them add up; the tests
# holding one RESOURCE_LOCK run one after another, beside anything else.
# The chain is every RUN_SERIAL test and then the lock whose tests take
# longest. CTest keeps a running average per test: a test that ran in
# several runs counts with its average.
set -euo pipefail
build=${1:-build}
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ ! -f "$costs" ]; then
  echo "test-times.sh: no $costs: run the tests first (make test, make test-one)" >&2
  exit 2
fi
properties=$(ctest --test-dir "$build" --show-only=json-v1)
TOP=${TOP:-20} python3 - "$costs" <(printf '%s' "$properties") <<'EOF'
import json, os, sys

costs = {}
with open(sys.argv[1]) as f:
    for line in f:
        line = line.strip()
        if line == "---":
            break  # the failed tests of the last run follow
        parts = line.rsplit(" ", 2)
        if len(parts) == 3:
            costs[parts[0]] = float(parts[2])

serial, locks = [], {}
for test in json.load(open(sys.argv[2])).get("tests", []):
    name = test["name"]
    for p in test.get("properties", []):
        if p["name"] == "RUN_SERIAL" and p["value"]:
            serial.append(name)
        elif p["name"] == "RESOURCE_LOCK":
            for lock in p["value"]:
                locks.setdefault(lock, []).append(name)

def cost(name):
    return costs.get(name, 0.0)

def seconds(s):
    return f"{s:9.1f} s"

total = sum(costs.values())
print(f"Sum of test seconds: {total:.1f} s over {len(costs)} tests ({total / 60:.1f} min)")

top = int(os.environ.get("TOP", "20"))
print(f"\nThe {min(top, len(costs))} slowest tests:")
for name, c in sorted(costs.items(), key=lambda kv: -kv[1])[:top]:
    print(f"  {seconds(c)}  {name}")

serial_set = set(serial)
serial_sum = sum(cost(n) for n in serial)
lock_sums = sorted(((sum(cost(n) for n in names if n not in serial_set), lock, names)
                    for lock, names in locks.items()), reverse=True)
print(f"\nRUN_SERIAL: {len(serial)} tests, {serial_sum:.1f} s")
for n in sorted(serial, key=lambda n: -cost(n)):
    print(f"  {seconds(cost(n))}  {n}")
print("\nResource locks (tests one after another):")
for s, lock, names in lock_sums:
    print(f"  {seconds(s)}  {lock} ({len(names)} tests)")

heaviest = lock_sums[0] if lock_sums else (0.0, None, [])
chain = serial_sum + heaviest[0]
print(f"\nLongest chain of tests that cannot run in parallel: {chain:.1f} s")
print(f"  {seconds(serial_sum)}  every RUN_SERIAL test")
if heaviest[1]:
    print(f"  {seconds(heaviest[0])}  the tests holding {heaviest[1]}:")
    held = sorted((n for n in heaviest[2] if n not in serial_set), key=lambda n: -cost(n))
    for n in held[:top]:
        print(f"    {seconds(cost(n))}  {n}")
    if len(held) > top:
        print(f"    ... and {len(held) - top} more")
EOF
