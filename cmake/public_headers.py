#!/usr/bin/env python3
# Prints the public headers of the core library (one path per line, relative
# to the source root): every header of the layer folders except the internal
# ones listed here and those under codecs/kit/.
import glob
import os
import sys

INTERNAL = {"proc/oxparallel.h", "proc/oxsimd.h", "proc/oxrect.h"}
root = sys.argv[1]
for d in ["host", "core", "params", "proc", "codecs", "io"]:
    for f in sorted(glob.glob(os.path.join(root, d, "*.h"))):
        rel = os.path.relpath(f, root)
        if rel not in INTERNAL:
            print(rel)
