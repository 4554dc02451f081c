#!/usr/bin/env python3
"""In-process comparison on the same pixels: our operations against libvips
(through its C API, in bench/inproc.cpp) on one and two threads, with
repetitions interleaved, and against Pillow (one thread, in this process).
Peak memory: the resident high-water mark of a fresh process per case and
side, input included.

  inproc.py BIN_DIR WORK_DIR        prints one table
"""
import os
import statistics
import subprocess
import sys
import time

import numpy as np
from PIL import Image, ImageOps

from benchimage import save_photo

BIN = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
WORK = sys.argv[2] if len(sys.argv) > 2 else "build/bench-data"
REPEAT = int(os.environ.get("ORNEL_BENCH_REPEAT", "5"))


def make_image(path, w, h):
    return save_photo(path, w, h)


# case, input, Pillow callable (None: no Pillow counterpart)
def rows(big, photo):
    return [
        ("lanczos-852x567", big, lambda im: im.resize((852, 567), Image.LANCZOS)),
        ("lanczos-1000x750", photo, lambda im: im.resize((1000, 750), Image.LANCZOS)),
        ("mitchell-1000x750", photo, lambda im: im.resize((1000, 750), Image.BICUBIC)),
        ("bilinear-1000x750", photo, lambda im: im.resize((1000, 750), Image.BILINEAR)),
        ("lanczos-2x", photo, lambda im: im.resize((2 * im.width, 2 * im.height), Image.LANCZOS)),
        ("rotate30aa", photo, lambda im: im.rotate(30, Image.BICUBIC, expand=True)),
        ("invert", photo, ImageOps.invert),
        ("neuquant256", photo, None),
        ("mediancut256", photo, lambda im: im.quantize(256, method=Image.Quantize.MEDIANCUT)),
        ("hsvvar", photo, None),
        ("histogram", photo, lambda im: im.histogram()),
        ("numcolors", photo, lambda im: len(im.getcolors(1 << 24))),
    ]


def inproc(*args):
    out = subprocess.run([os.path.join(BIN, "ornel_inproc")] + [str(a) for a in args], check=True,
                         capture_output=True, text=True).stdout.split()
    return [None if v in ("-", "-1.00") else float(v) for v in out]


def pillow_ms(fn, im):
    times = []
    for _ in range(REPEAT):
        t0 = time.perf_counter()
        fn(im)
        times.append((time.perf_counter() - t0) * 1000)
    return statistics.median(times)


def main():
    os.makedirs(WORK, exist_ok=True)
    big = make_image(os.path.join(WORK, "photo4928x3279.ppm"), 4928, 3279)
    photo = make_image(os.path.join(WORK, "photo4000x3000.ppm"), 4000, 3000)
    fmt = lambda v: "-" if v is None else f"{v:.1f}"
    ratio = lambda a, b: "-" if a is None or b is None or a == 0 else f"{b / a:.2f}x"
    print("In-process, same pixels, medians of %d interleaved runs (ms); ratio = peer / ours "
          "(above 1: we are faster); peak = resident high-water mark of a fresh process, input included (MB)" % REPEAT)
    head = ("case", "ours 1t", "vips 1t", "ratio", "ours 2t", "vips 2t", "ratio", "Pillow 1t", "ratio",
            "peak ours", "peak vips", "ratio")
    print("%-18s" % head[0] + "".join("%10s" % h for h in head[1:]))
    results = {}
    for name, src, pil in rows(big, photo):
        o1, v1 = inproc("time", name, src, 1, REPEAT)
        o2, v2 = inproc("time", name, src, 2, REPEAT)
        p = pillow_ms(pil, Image.open(src).convert("RGB")) if pil else None
        mo = inproc("mem", name, src, 2, "ours")[1]
        mv = inproc("mem", name, src, 2, "vips")[1]
        results[name] = (o1, o2)
        print("%-18s" % name + "".join("%10s" % s for s in (
            fmt(o1), fmt(v1), ratio(o1, v1), fmt(o2), fmt(v2), ratio(o2, v2), fmt(p), ratio(o1, p),
            fmt(mo), fmt(mv), ratio(mv, mo) if mo and mv else "-")))
    # The ratio from rounds that run both in turn in one process (the figures
    # above come from separate processes, minutes apart).
    pairs = [inproc("pair", "neuquant256", photo, t, max(REPEAT, 9), "mediancut256") for t in (1, 2)]
    print("NeuQuant / median cut, in turn in one process: %.2fx on one thread (%.1f / %.1f ms), "
          "%.2fx on two (%.1f / %.1f ms)" % (pairs[0][2], pairs[0][0], pairs[0][1], pairs[1][2], pairs[1][0],
                                            pairs[1][1]))


if __name__ == "__main__":
    main()
