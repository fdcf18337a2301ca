#!/usr/bin/env python3
"""Checks that an interface pointer declared inside a function is owned by
Com::Ptr, not released by hand (run by CTest as HandReleases).

A fault is `name->Release()` where `name` is declared as a raw pointer
(`IThing* name`, `auto* name`, `, *name`) inside the function that calls it:
such a pair leaks on every early return between the two. Members and
parameters released in a destructor or a Release path are outside the rule.
The layers that implement reference counting themselves (the object and
marshalling code, the filter base classes that hand out counted samples
and pins) keep their hand-written pairs; each is named in ALLOWED below
with its reason. Code under tests/, testing/, fuzz/ and bench/ is not read.

Invoked as: HandReleases.py SOURCE_DIR
"""
import os
import re
import sys

# Folders and files whose scope-local Release is the reference counting
# itself, with the reason.
ALLOWED = {
    "Platform/Com/": "implements IUnknown, aggregation, marshalling and the class table",
    "Platform/MediaGraph/": "the filter base classes: pins, allocators and queues count samples and peers by hand",
}

ROOTS = ("Source", "Platform", "SDK Source", "ImageToolkit")
SKIP = re.compile(r"/(tests|testing|fuzz|bench)/")
CALL = re.compile(r"\b([A-Za-z_]\w*)\s*->\s*Release\s*\(\s*\)")
NOT_FUNCTION = {"if", "for", "while", "switch", "catch", "else", "do", "try"}


def strip(text):
    """Comments and string literals blanked, offsets kept."""
    def blank(m):
        return re.sub(r"[^\n]", " ", m.group(0))
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'',
                  blank, text, flags=re.S)


def function_start(text, pos):
    """Offset of the opening brace of the function (or lambda) around pos."""
    depth = 0
    i = pos
    while i > 0:
        i -= 1
        c = text[i]
        if c == "}":
            depth += 1
        elif c == "{":
            if depth:
                depth -= 1
                continue
            head = text[max(0, i - 300):i].rstrip()
            head = re.sub(r"(\b(const|override|noexcept|final|mutable)\b\s*)+$", "", head).rstrip()
            if head.endswith(")"):
                # the word before the matching parenthesis
                d = 0
                j = len(head)
                while j > 0:
                    j -= 1
                    if head[j] == ")":
                        d += 1
                    elif head[j] == "(":
                        d -= 1
                        if d == 0:
                            break
                word = re.search(r"([A-Za-z_]\w*)\s*$", head[:j])
                if word and word.group(1) in NOT_FUNCTION:
                    continue
                return i
            if re.search(r"\b(else|do|try)$", head) or head.endswith((";", "{", "}", ":")):
                continue
            return i
    return 0


def faults(root):
    found = []
    for base in ROOTS:
        top = os.path.join(root, base)
        for folder, _, names in os.walk(top):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                if SKIP.search("/" + rel) or any(rel.startswith(a) for a in ALLOWED):
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = strip(f.read())
                for call in CALL.finditer(text):
                    var = call.group(1)
                    start = function_start(text, call.start())
                    body = text[start:call.start()]
                    declared = re.compile(
                        r"(?:[\w>]\s*\*|,\s*\*)\s*" + re.escape(var) + r"\s*(?:=|;|\{|,)")
                    if declared.search(body):
                        line = text.count("\n", 0, call.start()) + 1
                        found.append(f"{rel}:{line}: {var}")
    return found


def main():
    found = faults(sys.argv[1])
    if found:
        print("Scope-local interface pointers released by hand (hold them in Com::Ptr):")
        print("\n".join(found))
        return 1
    print("Every scope-local interface pointer is held by Com::Ptr.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
