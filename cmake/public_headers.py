#!/usr/bin/env python3
# Prints the public headers of the core library (one path per line, relative
# to the source root): every header of the layer folders and of the codec
# folders (codecs/tiff/, codecs/gif/ ...) except the internal ones listed
# here, those under codecs/kit/, and the internal headers a codec folder
# shares between its own files (named *_internal.h).
import glob
import os
import sys

INTERNAL = {"proc/oxparallel.h", "proc/oxsimd.h", "proc/oxrect.h"}
root = sys.argv[1]


def headers(folder):
    return sorted(glob.glob(os.path.join(root, folder, "*.h")))


for d in ["host", "core", "params", "proc", "codecs", "io"]:
    found = headers(d)
    if d == "codecs":
        for sub in sorted(os.listdir(os.path.join(root, d))):
            if sub != "kit" and os.path.isdir(os.path.join(root, d, sub)):
                found += headers(os.path.join(d, sub))
    for f in found:
        rel = os.path.relpath(f, root)
        if rel not in INTERNAL and not rel.endswith("_internal.h"):
            print(rel)
