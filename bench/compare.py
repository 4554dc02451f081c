#!/usr/bin/env python3
"""Side-by-side timings of Ornel operations and the nearest peer operations.

Generates the test images once (a 4000 x 3000 24-bit photographic-like
picture), then for each row times our operation (ornel_benchop, image in
memory) and the peers on the same pixels: ImageMagick (convert on an .mpc
cache, minus the time of loading it), libvips (vips on a .v file, minus a
plain copy) and Pillow (in process, image already decoded). Prints one table.

Rows are data: add one to ROWS (and the op to bench/benchops.h).
"""
import os
import subprocess
import sys
import time

import numpy as np
from PIL import Image, ImageEnhance, ImageOps

from benchimage import save_photo

ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
BIN = ARGS[0] if len(ARGS) > 0 else "build/bin"
WORK = ARGS[1] if len(ARGS) > 1 else "build/bench-data"
REPEAT = int(os.environ.get("ORNEL_BENCH_REPEAT", "3"))
CONVERT = "/usr/bin/convert"
VIPS = "/usr/bin/vips"

# name, our op, ImageMagick options, vips command (with IN/OUT), Pillow callable
ROWS = [
    ("resample Lanczos3 to 1000x750", "resample-lanczos-down", ["-filter", "Lanczos", "-resize", "1000x750!"],
     ["resize", "IN", "OUT", "0.25", "--kernel", "lanczos3"], lambda im: im.resize((1000, 750), Image.LANCZOS)),
    ("resample Mitchell to 1000x750", "resample-mitchell-down", ["-filter", "Mitchell", "-resize", "1000x750!"],
     ["resize", "IN", "OUT", "0.25", "--kernel", "mitchell"], lambda im: im.resize((1000, 750), Image.BICUBIC)),
    ("resample Lanczos3 to 8000x6000", "resample-lanczos-up", ["-filter", "Lanczos", "-resize", "8000x6000!"],
     ["resize", "IN", "OUT", "2", "--kernel", "lanczos3"], lambda im: im.resize((8000, 6000), Image.LANCZOS)),
    ("resample Mitchell to 8000x6000", "resample-mitchell-up", ["-filter", "Mitchell", "-resize", "8000x6000!"],
     ["resize", "IN", "OUT", "2", "--kernel", "mitchell"], lambda im: im.resize((8000, 6000), Image.BICUBIC)),
    ("rotate 30 antialiased", "rotate30aa", ["-rotate", "30"], ["rotate", "IN", "OUT", "30"],
     lambda im: im.rotate(30, Image.BICUBIC, expand=True)),
    ("256 colours median cut", "mediancut256", ["-colors", "256"], None, lambda im: im.quantize(256, method=0)),
    ("256 colours NeuQuant", "neuquant256", ["-colors", "256"], None, lambda im: im.quantize(256, method=2)),
    ("ordered dither to 1 bit", "ordered", ["-ordered-dither", "o8x8"], None,
     lambda im: im.convert("L").convert("1", dither=Image.Dither.ORDERED)),
    ("colour count", "numcolors", ["-format", "%k", "info:"], None,
     lambda im: len(im.getcolors(1 << 24))),
    ("negative", "negative", ["-negate"], ["invert", "IN", "OUT"], ImageOps.invert),
    ("contrast", "contrast", ["-sigmoidal-contrast", "3x50%"],
     ["linear", "--uchar", "--", "IN", "OUT", "2", "-128"],
     lambda im: ImageEnhance.Contrast(im).enhance(2.0)),
    # vips has no one-command HSV modulation (colourspace there and back plus linear).
    ("HSV variation", "hsvvar", ["-modulate", "105,110,103"], None,
     lambda im: Image.merge("HSV", [c.point(lambda v, k=k: min(255, v + k))
                                    for c, k in zip(im.convert("HSV").split(), (7, 25, 13))]).convert("RGB")),
    ("grey conversion", "grey", ["-colorspace", "Gray"], ["colourspace", "IN", "OUT", "b-w"],
     lambda im: im.convert("L")),
    ("equalisation", "autoequalize", ["-equalize"], ["hist_equal", "IN", "OUT"], ImageOps.equalize),
    ("levels stretch", "histequalize", ["-level", "8%,92%"],
     ["linear", "--uchar", "--", "IN", "OUT", "1.19", "-23.8"],
     lambda im: im.point([min(255, max(0, round((v - 20) * 255 / 235))) for v in range(256)] * 3)),
    ("3x3 convolution sharpen", "conv-sharpen", ["-morphology", "Convolve", "3x3: 0,-1,0 -1,5,-1 0,-1,0"],
     ["conv", "IN", "OUT", "SHARPEN"], None),
    ("3x3 convolution user kernel /16", "conv-user",
     ["-define", "convolve:scale=1/16", "-morphology", "Convolve", "3x3: 1,2,1 2,4,2 1,2,1"],
     ["conv", "IN", "OUT", "GAUSS16"], None),
    ("maximum size 1 (3x3)", "max1", ["-morphology", "Dilate", "Square:1"], ["rank", "IN", "OUT", "3", "3", "8"], None),
    ("maximum size 5 (11x11)", "max5", ["-morphology", "Dilate", "Square:5"], ["rank", "IN", "OUT", "11", "11", "120"],
     None),
    ("minimum size 1 (3x3)", "min1", ["-morphology", "Erode", "Square:1"], ["rank", "IN", "OUT", "3", "3", "0"], None),
    ("minimum size 5 (11x11)", "min5", ["-morphology", "Erode", "Square:5"], ["rank", "IN", "OUT", "11", "11", "0"],
     None),
    ("maximum size 20 (41x41)", "max20", ["-morphology", "Dilate", "Square:20"], None, None),
    ("bump mapping", "bump", ["-shade", "120x45"], None, None),
    ("lens", "lens", ["-distort", "Barrel", "0.2 0.0 0.0"], None, None),
    ("wave", "wave", ["-wave", "8x40"], None, None),
    ("histogram", "histogram", ["-define", "histogram:unique-colors=false", "histogram:info:"],
     ["hist_find", "IN", "OUT"], lambda im: im.histogram()),
]


# Kernel files vips reads for its conv rows.
VIPS_MATRICES = {
    "SHARPEN": "3 3 1 0\n0 -1 0\n-1 5 -1\n0 -1 0\n",
    "GAUSS16": "3 3 16 0\n1 2 1\n2 4 2\n1 2 1\n",
}

FFTW_PEER = r"""
#include <fftw3.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
/* Forward and inverse 2-D complex transforms of three 1024 x 1024 planes
   (single precision, FFTW_MEASURE plans made beforehand), best of N runs. */
static double now(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec * 1e3 + t.tv_nsec / 1e6; }
int main(int argc, char **argv) {
    int n = 1024, reps = argc > 1 ? atoi(argv[1]) : 3;
    fftwf_complex *a = fftwf_malloc(sizeof(fftwf_complex) * n * n);
    fftwf_plan f = fftwf_plan_dft_2d(n, n, a, a, FFTW_FORWARD, FFTW_MEASURE);
    fftwf_plan b = fftwf_plan_dft_2d(n, n, a, a, FFTW_BACKWARD, FFTW_MEASURE);
    double best = 1e30;
    for (int r = 0; r < reps; ++r) {
        double t0 = now();
        for (int p = 0; p < 3; ++p) {
            for (int i = 0; i < n * n; ++i) { a[i][0] = (float)((i * 7 + p) & 255) / 255.0f; a[i][1] = 0; }
            fftwf_execute(f);
            fftwf_execute(b);
        }
        double t = now() - t0;
        if (t < best) best = t;
    }
    printf("%.1f\n", best);
    return 0;
}
"""


def fftw_row(ppm):
    """The 1024 x 1024 RGB transform forward and back beside FFTW (single
    precision, one thread); FFTW is built here for the comparison only."""
    src = os.path.join(WORK, "fftw_peer.c")
    with open(src, "w") as f:
        f.write(FFTW_PEER)
    exe = os.path.join(WORK, "fftw_peer")
    built = subprocess.run(["cc", "-O2", "-o", exe, src, "-lfftw3f", "-lm", "-lpthread"],
                           capture_output=True, text=True)
    ours = float(subprocess.run([os.path.join(BIN, "ornel_benchop"), "fft1024", ppm, str(REPEAT)], check=True,
                                capture_output=True, text=True).stdout.strip())
    if built.returncode != 0:
        print(f"fft 1024x1024 RGB forward+inverse: ornel {ours:.1f} ms; FFTW not available ({built.stderr.strip()[:80]})")
        return
    one = float(subprocess.run([exe, str(REPEAT)], check=True, capture_output=True, text=True).stdout)
    print(f"fft 1024x1024 RGB forward+inverse: ornel {ours:.1f} ms (with loading, normalising and the"
          f" stretch back to pixels), FFTW single precision {one:.1f} ms (transforms only): {ours / one:.2f}x")


def make_image(path_base, w=4000, h=3000):
    ppm = save_photo(path_base + ".ppm", w, h)
    mpc = path_base + ".mpc"
    if not os.path.exists(mpc):
        subprocess.run([CONVERT, ppm, mpc], check=True)
    v = path_base + ".v"
    if not os.path.exists(v):
        subprocess.run([VIPS, "copy", ppm, v], check=True)
    return ppm, mpc, v


def best_time(cmd):
    best = float("inf")
    for _ in range(REPEAT):
        t0 = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        best = min(best, time.perf_counter() - t0)
    return best * 1000.0


def main():
    os.makedirs(WORK, exist_ok=True)
    ppm, mpc, v = make_image(os.path.join(WORK, "photo4000x3000"))
    for name, text in VIPS_MATRICES.items():
        with open(os.path.join(WORK, name + ".mat"), "w") as f:
            f.write(text)
    only = os.environ.get("ORNEL_BENCH_ONLY")
    pil_img = Image.open(ppm)
    pil_img.load()
    im_base = best_time([CONVERT, mpc, "null:"])
    vips_base = best_time([VIPS, "copy", v, os.path.join(WORK, "out.v")])

    header = ("operation", "ornel ms", "IM ms", "vips ms", "Pillow ms", "IM/ornel", "vips/ornel", "Pillow/ornel")
    lines = []
    for name, op, im_args, vips_cmd, pil_fn in ROWS:
        if only and op not in only.split(","):
            continue
        vips_cmd = vips_cmd and [os.path.join(WORK, a + ".mat") if a in VIPS_MATRICES else a for a in vips_cmd]
        out = subprocess.run([os.path.join(BIN, "ornel_benchop"), op, ppm, str(REPEAT)],
                             check=True, capture_output=True, text=True).stdout
        ours = float(out.strip())
        im_t = max(0.0, best_time([CONVERT, mpc] + im_args if im_args[-1].endswith(":") else
                                  [CONVERT, mpc] + im_args + ["null:"]) - im_base) if im_args else None
        vips_t = None
        if vips_cmd:
            cmd = [VIPS] + [v if a == "IN" else os.path.join(WORK, "out.v") if a == "OUT" else a for a in vips_cmd]
            vips_t = max(0.0, best_time(cmd) - vips_base)
        pil_t = None
        if pil_fn:
            pil_t = float("inf")
            for _ in range(REPEAT):
                t0 = time.perf_counter()
                pil_fn(pil_img)
                pil_t = min(pil_t, (time.perf_counter() - t0) * 1000.0)

        def fmt(t):
            return "-" if t is None else f"{t:.1f}"

        def ratio(t):
            return "-" if t is None or ours <= 0 else f"{t / ours:.2f}x"

        lines.append((name, f"{ours:.1f}", fmt(im_t), fmt(vips_t), fmt(pil_t), ratio(im_t), ratio(vips_t), ratio(pil_t)))

    widths = [max(len(str(r[i])) for r in [header] + lines) for i in range(len(header))]
    for row in [header] + lines:
        print("  ".join(str(c).ljust(w) for c, w in zip(row, widths)))
    print(f"(peer times exclude loading: IM load {im_base:.0f} ms, vips copy {vips_base:.0f} ms subtracted;"
          " a ratio above 1 means ornel is faster)")


# Codec rows: read a file into memory / write the image to a file. ImageMagick
# and Pillow read and write the same files; peak memory of our read is shown
# against the decoded image's size.
# name, extension, ImageMagick options, our parameter settings, Pillow save options.
CODECS = [
    ("BMP 24-bit", "bmp", [], {}, {}),
    ("PPM", "ppm", [], {}, {}),
    ("BMP 8-bit RLE", "bmp", ["-colors", "256", "-type", "Palette", "-compress", "RLE"],
     {"SamplesPerPixel": "1", "BMP_Compression": "ioBMP_RLE"}, {}),
    ("PCX 24-bit RLE", "pcx", [], {"PCX_Compression": "ioPCX_RLE"}, {}),
    ("PCX 24-bit raw", "pcx", ["-compress", "None"], {"PCX_Compression": "ioPCX_UNCOMPRESSED"}, None),
    ("TGA 24-bit raw", "tga", ["-compress", "None"], {"TGA_Compressed": "false"}, {}),
    ("TGA 24-bit RLE", "tga", ["-compress", "RLE"], {"TGA_Compressed": "true"}, {"compression": "tga_rle"}),
]


def codec_table(ppm):
    header = ("file", "ornel read ms", "IM read ms", "Pillow read ms", "ornel write ms", "IM write ms",
              "Pillow write ms", "ornel peak/decoded")
    lines = []
    for name, ext, im_opts, sets, pil_opts in CODECS:
        f = os.path.join(WORK, "codec-" + name.replace(" ", "_") + "." + ext)
        subprocess.run([CONVERT, ppm] + im_opts + [("BMP3:" if ext == "bmp" else "") + f], check=True)
        args = [os.path.join(BIN, "ornel_benchop"), "read", f, str(REPEAT)]
        read_ms, peak = subprocess.run(args, check=True, capture_output=True, text=True).stdout.split()
        wargs = [os.path.join(BIN, "ornel_benchop"), "write." + ext, f, str(REPEAT)] + [f"{k}={v}" for k, v in sets.items()]
        write_ms = subprocess.run(wargs, check=True, capture_output=True, text=True).stdout.split()[0]
        im_read = best_time([CONVERT, f, "null:"])
        out = os.path.join(WORK, "im-out." + ext)
        im_write = max(0.0, best_time([CONVERT, f] + im_opts + [("BMP3:" if ext == "bmp" else "") + out]) - im_read)
        # None: Pillow reads and writes no such file (uncompressed PCX).
        pil_read = pil_write = float("inf")
        for _ in range(REPEAT if pil_opts is not None else 0):
            t0 = time.perf_counter()
            im = Image.open(f)
            im.load()
            pil_read = min(pil_read, (time.perf_counter() - t0) * 1000)
            t0 = time.perf_counter()
            im.save(os.path.join(WORK, "pil-out." + ext), **pil_opts)
            pil_write = min(pil_write, (time.perf_counter() - t0) * 1000)
        pil_r = f"{pil_read:.1f}" if pil_opts is not None else "-"
        pil_w = f"{pil_write:.1f}" if pil_opts is not None else "-"
        lines.append((name, read_ms, f"{im_read:.1f}", pil_r, write_ms, f"{im_write:.1f}", pil_w, peak))
    widths = [max(len(str(r[i])) for r in [header] + lines) for i in range(len(header))]
    print()
    for row in [header] + lines:
        print("  ".join(str(c).ljust(w) for c, w in zip(row, widths)))
    print("(ImageMagick times include starting the program; Pillow writes its own BMP variant, without RLE,"
          " and reads no uncompressed PCX)")


GIFSICLE = "/usr/bin/gifsicle"


def gif_table(ppm):
    """GIF: a 4000 x 3000 256-colour file and a 100-frame 640 x 480 animation.
    Decoding: ours in process, ImageMagick reading to null:, Pillow loading
    every frame in one process, gifsicle unoptimising (it decodes and
    re-encodes every frame). Encoding an already-paletted image: ours from
    the decoded image, ImageMagick's write minus its read, Pillow saving its
    decoded palette image(s)."""
    still = os.path.join(WORK, "gif-256.gif")
    if not os.path.exists(still):
        subprocess.run([CONVERT, ppm, "-colors", "256", still], check=True)
    anim = os.path.join(WORK, "gif-anim100.gif")
    if not os.path.exists(anim):
        src = Image.open(ppm)
        frames = [src.crop((i * 30, i * 20, i * 30 + 640, i * 20 + 480)).quantize(256) for i in range(100)]
        frames[0].save(anim, save_all=True, append_images=frames[1:], duration=40, loop=0)
    header = ("file", "ornel read ms", "IM read ms", "Pillow read ms", "gifsicle -U ms", "ornel write ms",
              "IM write ms", "Pillow write ms")
    lines = []
    for name, f in (("GIF 4000x3000 256 colours", still), ("GIF 100 x 640x480 frames", anim)):
        if f == still:
            read_ms = subprocess.run([os.path.join(BIN, "ornel_benchop"), "read", f, str(REPEAT)], check=True,
                                     capture_output=True, text=True).stdout.split()[0]
            write_ms = subprocess.run([os.path.join(BIN, "ornel_benchop"), "write.gif", f, str(REPEAT)], check=True,
                                      capture_output=True, text=True).stdout.split()[0]
        else:
            read_ms = subprocess.run([os.path.join(BIN, "ornel_benchop"), "gif-frames", f, str(REPEAT)], check=True,
                                     capture_output=True, text=True).stdout.split()[0]
            write_ms = subprocess.run([os.path.join(BIN, "ornel_benchop"), "gif-animate", f, str(REPEAT)], check=True,
                                      capture_output=True, text=True).stdout.split()[0]
        im_read = best_time([CONVERT, f, "null:"])
        im_write = max(0.0, best_time([CONVERT, f, os.path.join(WORK, "im-out.gif")]) - im_read)
        gs = best_time([GIFSICLE, "-U", f, "-o", os.path.join(WORK, "gs-out.gif")])
        pil_read = pil_write = float("inf")
        for _ in range(REPEAT):
            t0 = time.perf_counter()
            im = Image.open(f)
            frames = []
            for i in range(getattr(im, "n_frames", 1)):
                im.seek(i)
                im.load()
                frames.append(im.copy())
            pil_read = min(pil_read, (time.perf_counter() - t0) * 1000)
            t0 = time.perf_counter()
            frames[0].save(os.path.join(WORK, "pil-out.gif"), save_all=len(frames) > 1, append_images=frames[1:])
            pil_write = min(pil_write, (time.perf_counter() - t0) * 1000)
        lines.append((name, read_ms, f"{im_read:.1f}", f"{pil_read:.1f}", f"{gs:.1f}", write_ms, f"{im_write:.1f}",
                      f"{pil_write:.1f}"))
    widths = [max(len(str(r[i])) for r in [header] + lines) for i in range(len(header))]
    print()
    for row in [header] + lines:
        print("  ".join(str(c).ljust(w) for c, w in zip(row, widths)))
    print("(ImageMagick and gifsicle times include starting the program; ours write every frame through the"
          " insert operation, which rewrites the file each time)")


if __name__ == "__main__":
    if "--filters" in sys.argv:
        os.environ["ORNEL_BENCH_ONLY"] = "conv-sharpen,conv-user,max1,max5,min1,min5,max20,bump,lens,wave"
        main()
        fftw_row(os.path.join(WORK, "photo4000x3000.ppm"))
        sys.exit(0)
    if "--gif" in sys.argv:
        gif_table(os.path.join(WORK, "photo4000x3000.ppm"))
        sys.exit(0)
    # ORNEL_BENCH_CODECS_ONLY=1 times the file rows alone.
    if os.environ.get("ORNEL_BENCH_CODECS_ONLY"):
        os.makedirs(WORK, exist_ok=True)
        make_image(os.path.join(WORK, "photo4000x3000"))
    else:
        main()
    codec_table(os.path.join(WORK, "photo4000x3000.ppm"))
    gif_table(os.path.join(WORK, "photo4000x3000.ppm"))
