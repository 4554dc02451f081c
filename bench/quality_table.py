#!/usr/bin/env python3
"""PSNR of 256-colour reductions: ornel's median cut and NeuQuant beside
ImageMagick's -colors 256, on photographs from the shared test corpora.

usage: quality_table.py BIN_DIR WORK_DIR
"""
import os
import subprocess
import sys

BIN, WORK = sys.argv[1], sys.argv[2]
CONVERT, COMPARE = "/usr/bin/convert", "/usr/bin/compare"
CORPORA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpora", "jpeg")
PHOTOS = ["hopper.jpg", "photoshop-200dpi.jpg", "pil_sample_cmyk.jpg"]


def psnr_im(a, b):
    r = subprocess.run([COMPARE, "-metric", "PSNR", a, b, "null:"], capture_output=True, text=True)
    return float(r.stderr.split()[0])


def main():
    os.makedirs(WORK, exist_ok=True)
    rows = []
    for name in PHOTOS:
        src = os.path.join(CORPORA, name)
        if not os.path.exists(src):
            continue
        ppm = os.path.join(WORK, os.path.splitext(name)[0] + ".ppm")
        subprocess.run([CONVERT, src, "-colorspace", "sRGB", "-type", "TrueColor", "-depth", "8", ppm], check=True)
        out = subprocess.run([os.path.join(BIN, "ornel_quality"), ppm], check=True, capture_output=True, text=True).stdout
        ours = dict(line.split() for line in out.strip().splitlines())
        im = os.path.join(WORK, "im-" + os.path.basename(ppm))
        subprocess.run([CONVERT, ppm, "-colors", "256", im], check=True)
        size = subprocess.run([CONVERT, ppm, "-format", "%wx%h", "info:"], capture_output=True, text=True).stdout
        rows.append((name, size, ours["mediancut"], ours["neuquant"], f"{psnr_im(ppm, im):.2f}"))
    header = ("image", "size", "median cut dB", "NeuQuant dB", "ImageMagick -colors 256 dB")
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))


if __name__ == "__main__":
    main()
