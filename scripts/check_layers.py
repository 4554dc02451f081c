#!/usr/bin/env python3
"""Checks the include lines of the library against its layer order.

Each layer may include only itself and the layers below it:

    host -> core -> params -> proc -> codecs -> io -> acquire -> widgets -> apps

(codecs/kit/ belongs to codecs; widgets/* to widgets). An include of a layer
above the including file's is an edge against the order and fails the check,
with the file, line and the two layers named. Tests, benchmarks and fuzz
targets may include anything and are not read.

Usage: check_layers.py [SOURCE_ROOT]   (exit 0 clean, 1 on an edge against the order)
"""
import os
import re
import sys

ORDER = ["host", "core", "params", "proc", "codecs", "io", "acquire", "widgets", "apps"]
RANK = {name: i for i, name in enumerate(ORDER)}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(rel):
    top = rel.split("/", 1)[0]
    return top if top in RANK else None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    edges = []
    checked = 0
    for layer in ORDER:
        base = os.path.join(root, layer)
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".def", ".inc")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                checked += 1
                with open(path, encoding="utf-8", errors="replace") as f:
                    for lineno, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = os.path.normpath(os.path.join(dirpath, m.group(1)))
                        if not os.path.exists(target):
                            # Include paths from the source root (the build adds it).
                            target = os.path.normpath(os.path.join(root, m.group(1)))
                            if not os.path.exists(target):
                                continue  # a generated header or one beside the compiler
                        trel = os.path.relpath(target, root)
                        tlayer = layer_of(trel)
                        if tlayer is None:
                            continue
                        if RANK[tlayer] > RANK[layer]:
                            edges.append(f"{rel}:{lineno}: {layer} includes {tlayer} ({trel})")
    for e in edges:
        print(e)
    if edges:
        print(f"layer check: {len(edges)} include(s) against the order "
              f"{' -> '.join(ORDER)}", file=sys.stderr)
        return 1
    print(f"layer check: {checked} files follow {' -> '.join(ORDER)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
