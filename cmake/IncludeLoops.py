#!/usr/bin/env python3
"""Loops of includes, for IncludeRules.cmake.

Reads the code's includes as lines "file>folder>included file>its folder"
and prints one fault a line (nothing when the tree holds):
  - a loop between folders: folder A includes from B and B, by some road,
    from A (neither can be built, tested or understood without the other);
  - a loop between units of one folder, a unit being a header with its
    same-named source (a class and its implementation): X.cpp includes Y.h
    while Y.cpp includes X.h, say.
A loop named in the allowed file (its members, space separated, then "|"
and the reason; a blank in a name spelt "_") passes; an entry that matches no loop any longer is a
fault too, so the list only shrinks.
"""
import collections
import os
import sys


def strongly_connected(nodes, successors):
    """Tarjan's components, iteratively (the graphs have thousands of nodes)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for root in nodes:
        if root in index:
            continue
        work = [(root, iter(successors.get(root, ())))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(successors.get(child, ()))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def read_allowed(path):
    allowed = {}
    if not os.path.exists(path):
        return allowed
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            members, bar, reason = line.partition("|")
            members = frozenset(members.split())
            if not bar or not reason.strip() or len(members) < 2:
                print(f"{os.path.basename(path)}:{number}: an allowed loop names two members or more, then | and its reason")
                continue
            allowed[members] = number
    return allowed


def main():
    edges_path, allowed_path = sys.argv[1], sys.argv[2]
    folder_edges = collections.defaultdict(set)   # folder -> folders
    folder_via = collections.defaultdict(list)    # (folder, folder) -> "file -> file"
    unit_edges = collections.defaultdict(set)     # unit -> units of the same folder
    unit_via = collections.defaultdict(list)
    folder_of_unit = {}
    with open(edges_path, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if not line:
                continue
            # Names with a blank ("SDK Source") are spelt with "_", as in the layer table.
            source, source_folder, target, target_folder = line.replace(" ", "_").split(">")
            if source_folder != target_folder:
                folder_edges[source_folder].add(target_folder)
                folder_via[(source_folder, target_folder)].append(f"{source} -> {target}")
                continue
            source_unit, target_unit = os.path.splitext(source)[0], os.path.splitext(target)[0]
            if source_unit == target_unit:
                continue
            folder_of_unit[source_unit] = folder_of_unit[target_unit] = source_folder
            unit_edges[source_unit].add(target_unit)
            unit_via[(source_unit, target_unit)].append(f"{os.path.basename(source)} -> {os.path.basename(target)}")

    allowed = read_allowed(allowed_path)
    used = set()

    def report(kind, members, successors, via):
        key = frozenset(members)
        if key in allowed:
            used.add(key)
            return
        roads = [road for a in members for b in sorted(successors.get(a, ())) if b in key for road in via[(a, b)]]
        print(f"{kind} {' '.join(members)}: {', '.join(roads)}")

    for members in strongly_connected(sorted(folder_edges), folder_edges):
        report("loop of includes between folders", members, folder_edges, folder_via)
    for members in strongly_connected(sorted(unit_edges), unit_edges):
        report(f"loop of includes inside {folder_of_unit[members[0]]}:", members, unit_edges, unit_via)
    for key, number in sorted(allowed.items(), key=lambda item: item[1]):
        if key not in used:
            print(f"{os.path.basename(allowed_path)}:{number}: no such loop any longer ({' '.join(sorted(key))}); drop the entry")
    return 0


if __name__ == "__main__":
    sys.exit(main())
