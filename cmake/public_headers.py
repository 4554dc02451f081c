#!/usr/bin/env python3
# The one list of public headers: every header under the layer folders and
# their subfolders (codecs/tiff/, codecs/gif/, widgets/view/ ...) is public
# (installed under <ornel/...>, its declarations exported), except the
# internal ones named here, those under a kit/ folder and the headers a
# folder shares between its own files (named *_internal.h). Prints paths
# relative to the source root, a line each: the core library's headers, or
# with --widgets the widgets library's.
import glob
import os
import sys

CORE_LAYERS = ["host", "core", "params", "proc", "codecs", "io"]
WIDGET_LAYERS = ["widgets"]
# Internal helpers that public headers never include.
INTERNAL = {"proc/oxparallel.h", "proc/oxsimd.h", "proc/oxrect.h"}

args = [a for a in sys.argv[1:] if not a.startswith("--")]
root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
layers = WIDGET_LAYERS if "--widgets" in sys.argv else CORE_LAYERS
for d in layers:
    for f in sorted(glob.glob(os.path.join(root, d, "**", "*.h"), recursive=True)):
        rel = os.path.relpath(f, root)
        if rel in INTERNAL or "/kit/" in "/" + rel or rel.endswith("_internal.h"):
            continue
        print(rel)
