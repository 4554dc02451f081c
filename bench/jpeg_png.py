#!/usr/bin/env python3
"""JPEG and PNG codec timings beside their peers, on the same files.

Ours: ornel_benchop (in process, best of N, file in the page cache).
Pillow: in one Python process (decode with load(), reduced JPEG sizes with
draft(); encode to memory). djpeg/cjpeg: whole process, whose start-up is
about a millisecond against tens of milliseconds of work (shown in its own
column). ImageMagick and libvips: whole process too; their start-up (a
1 x 1 image through the same command) is shown beside them, not subtracted.
Usage: jpeg_png.py BIN WORKDIR
"""
import io
import os
import subprocess
import sys
import time

import numpy as np
from PIL import Image

BIN = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
WORK = sys.argv[2] if len(sys.argv) > 2 else "build/bench-data"
REPEAT = int(os.environ.get("ORNEL_BENCH_REPEAT", "5"))


def best(fn, n=REPEAT):
    t = float("inf")
    for _ in range(n):
        t0 = time.perf_counter()
        fn()
        t = min(t, (time.perf_counter() - t0) * 1000)
    return t


def proc(cmd):
    return best(lambda: subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))


def ours(*args):
    out = subprocess.run([os.path.join(BIN, "ornel_benchop")] + list(args), check=True, capture_output=True, text=True)
    return float(out.stdout.split()[0])


def main():
    os.makedirs(WORK, exist_ok=True)
    ppm = os.path.join(WORK, "photo.ppm")
    if not os.path.exists(ppm):
        h, w = 3000, 4000
        y, x = np.mgrid[0:h, 0:w]
        a = np.zeros((h, w, 3), np.uint8)
        a[..., 0], a[..., 1], a[..., 2] = x * 255 // w, y * 255 // h, (x * 7 + y * 13) & 255
        a = (a // 2 + np.random.default_rng(1).integers(0, 24, (h, w, 3), dtype=np.uint8)).astype(np.uint8)
        Image.fromarray(a).save(ppm)
    src = Image.open(ppm)
    src.load()
    jpg = os.path.join(WORK, "photo.jpg")
    png = os.path.join(WORK, "photo.png")
    src.save(jpg, quality=90)
    src.save(png, compress_level=6)
    tiny = os.path.join(WORK, "tiny.ppm")
    Image.new("RGB", (1, 1)).save(tiny)
    im_start = proc(["/usr/bin/convert", tiny, "null:"])
    vips_start = proc(["/usr/bin/vips", "copy", tiny, os.path.join(WORK, "tiny.v")])

    rows = []
    for d, scale in ((1, "ioJPEG_FULLSIZE"), (2, "ioJPEG_HALF"), (4, "ioJPEG_QUARTER"), (8, "ioJPEG_EIGHTH")):
        o = ours("read", jpg, str(REPEAT), "JPEG_Scale=" + scale)
        dj = proc(["/usr/bin/djpeg", "-scale", f"1/{d}", "-bmp", "-outfile", "/dev/null", jpg])

        def pil_decode(d=d):
            im = Image.open(jpg)
            im.draft("RGB", (4000 // d, 3000 // d))
            im.load()

        pil = best(pil_decode)
        imk = proc(["/usr/bin/convert", "-define", f"jpeg:size={4000 // d}x{3000 // d}", jpg,
                    "-sample", f"{4000 // d}x{3000 // d}", "null:"]) if d > 1 else proc(["/usr/bin/convert", jpg, "null:"])
        vp = proc(["/usr/bin/vips", "copy", f"{jpg}[shrink={d}]", os.path.join(WORK, "out.v")])
        rows.append((f"JPEG decode 1/{d}", o, dj, pil, imk, vp))
    for prog in (False, True):
        name = "progressive" if prog else "baseline"
        o = ours("write.jpg", jpg, str(REPEAT), "JPEG_Quality=90", "JPEG_Progressive=" + ("true" if prog else "false"))
        cj = proc(["/usr/bin/cjpeg", "-quality", "90"] + (["-progressive"] if prog else []) +
                  ["-outfile", "/dev/null", ppm])
        pil = best(lambda: src.save(io.BytesIO(), "JPEG", quality=90, progressive=prog))
        imk = proc(["/usr/bin/convert", ppm, "-quality", "90"] + (["-interlace", "JPEG"] if prog else []) +
                   [os.path.join(WORK, "out.jpg")])
        vp = proc(["/usr/bin/vips", "copy", ppm, os.path.join(WORK, "out.jpg") + f"[Q=90{',interlace' if prog else ''}]"])
        rows.append((f"JPEG encode q90 {name}", o, cj, pil, imk, vp))
    o = ours("read", png, str(REPEAT))
    pil = best(lambda: Image.open(png).load())
    imk = proc(["/usr/bin/convert", png, "null:"])
    vp = proc(["/usr/bin/vips", "copy", png, os.path.join(WORK, "out.v")])
    rows.append(("PNG decode", o, float("nan"), pil, imk, vp))
    # Encoding at zlib level 6 with comparable filters: Paeth for us beside the
    # peers' adaptive choice (Pillow, ImageMagick), and no filter beside
    # libvips's default (no filter). File sizes are printed below the table.
    o = ours("write.png", png, str(REPEAT), "PNG_Compression=6", "PNG_Filter=ioPNG_FILTER_PAETH")
    pil = best(lambda: src.save(io.BytesIO(), "PNG", compress_level=6))
    imk = proc(["/usr/bin/convert", ppm, "-define", "png:compression-level=6", os.path.join(WORK, "out_im.png")])
    rows.append(("PNG encode l6 Paeth/adaptive", o, float("nan"), pil, imk, float("nan")))
    o2 = ours("write.png", png, str(REPEAT), "PNG_Compression=6", "PNG_Filter=ioPNG_FILTER_NONE")
    vp = proc(["/usr/bin/vips", "copy", ppm, os.path.join(WORK, "out_vips.png") + "[compression=6]"])
    rows.append(("PNG encode l6 no filter", o2, float("nan"), float("nan"), float("nan"), vp))
    sizes = {}
    for name, flt in (("ours Paeth", "ioPNG_FILTER_PAETH"), ("ours none", "ioPNG_FILTER_NONE")):
        out = os.path.join(WORK, f"ours_{flt}.png")
        subprocess.run([os.path.join(BIN, "ornel"), "convert", "--set", "PNG_Compression=6", "--set",
                        "PNG_Filter=" + flt, ppm, out], check=True)
        sizes[name] = os.path.getsize(out)
    buf = io.BytesIO()
    src.save(buf, "PNG", compress_level=6)
    sizes["Pillow"] = len(buf.getvalue())
    sizes["ImageMagick"] = os.path.getsize(os.path.join(WORK, "out_im.png"))
    sizes["libvips"] = os.path.getsize(os.path.join(WORK, "out_vips.png"))

    print(f"4000 x 3000, best of {REPEAT}; ImageMagick start-up {im_start:.0f} ms, libvips start-up {vips_start:.0f} ms "
          "(included in their columns)")
    print(f"{'operation':28} {'ornel':>8} {'djpeg/cjpeg':>12} {'Pillow':>8} {'IM':>8} {'vips':>8}")
    for name, *t in rows:
        print(f"{name:28} " + " ".join(f"{v:>{w}.1f}" for v, w in zip(t, (8, 12, 8, 8, 8))))
    print("PNG sizes at level 6 (MB): " + ", ".join(f"{k} {v / 1e6:.2f}" for k, v in sizes.items()))


if __name__ == "__main__":
    main()
