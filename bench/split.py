#!/usr/bin/env python3
"""Splitting multi-image files into one file per image, against peers.

Uses the 100- and 1,000-image GIFs and TIFFs of frames.py (Pillow writes
them). Each tool writes every frame or page of the input as a file of the
same format: ours (`ornel convert IN OUT-%04d.EXT`), ImageMagick
(`convert IN +adjoin OUT-%04d.EXT`), gifsicle (`--explode`) and tiffsplit.
Runs are interleaved (tool after tool, five rounds) and the median wall
time is printed with the spread, and the 1,000 / 100 ratio of each tool
(10 when splitting is linear in the number of images).

  split.py BIN_DIR DATA_DIR
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frames import make  # noqa: E402


def tools(bin_dir, kind):
    ornel = os.path.join(bin_dir, "ornel")
    ext = "gif" if kind == "gif" else "tif"
    t = [("ornel", lambda src, out: [ornel, "convert", src, os.path.join(out, "f-%04d." + ext)]),
         ("ImageMagick", lambda src, out: ["/usr/bin/convert", src, "+adjoin", os.path.join(out, "f-%04d." + ext)])]
    if kind == "gif" and shutil.which("/usr/bin/gifsicle"):
        t.append(("gifsicle", lambda src, out: ["/usr/bin/gifsicle", "--explode", src, "-o", os.path.join(out, "f")]))
    if kind == "tif" and shutil.which("/usr/bin/tiffsplit"):
        t.append(("tiffsplit", lambda src, out: ["/usr/bin/tiffsplit", src, os.path.join(out, "f")]))
    return t


def run(cmd, out_dir, expect):
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    n = len(os.listdir(out_dir))
    if n != expect:
        raise SystemExit("%s wrote %d files, not %d" % (cmd[0], n, expect))
    return elapsed


def main():
    bin_dir, data = sys.argv[1], sys.argv[2]
    os.makedirs(data, exist_ok=True)
    print("%-5s %-12s %12s %12s %8s" % ("kind", "tool", "100 (ms)", "1,000 (ms)", "ratio"))
    for kind in ("gif", "tif"):
        medians = {}
        for count in (100, 1000):
            src = os.path.join(data, "%s-%d.%s" % ("gif" if kind == "gif" else "tiff", count, kind))
            make(src, "gif" if kind == "gif" else "tiff", count)
            times = {name: [] for name, _ in tools(bin_dir, kind)}
            with tempfile.TemporaryDirectory() as tmp:
                for _ in range(5):
                    for name, cmd in tools(bin_dir, kind):
                        out = os.path.join(tmp, name)
                        times[name].append(run(cmd(src, out), out, count))
            for name, ts in times.items():
                medians[(name, count)] = (statistics.median(ts), max(ts) - min(ts))
        for name, _ in tools(bin_dir, kind):
            m100, s100 = medians[(name, 100)]
            m1000, s1000 = medians[(name, 1000)]
            print("%-5s %-12s %7.0f ±%-4.0f %7.0f ±%-4.0f %8.1f" % (kind, name, m100 * 1000, s100 * 1000, m1000 * 1000,
                                                              s1000 * 1000, m1000 / m100))


if __name__ == "__main__":
    main()
