#!/usr/bin/env python3
"""Pillow's side of the TIFF benchmark: reads and writes, in one process, the
files ornel_tiff_peers leaves in its work folder (an A4 G4 page and a
4000 x 3000 LZW photo), medians of interleaved rounds.

usage: tiff_peers.py WORKDIR [ROUNDS]
"""
import statistics
import sys
import time

from PIL import Image

work = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
page, photo, out = f"{work}/page-g4.tif", f"{work}/photo-lzw.tif", f"{work}/pillow-out.tif"
page_im, photo_im = Image.open(page), Image.open(photo)
page_im.load()
photo_im.load()

rows = [
    ("read G4 A4 page 2480x3508", lambda: Image.open(page).load()),
    ("write G4 A4 page", lambda: page_im.save(out, compression="group4")),
    ("read LZW RGB 4000x3000", lambda: Image.open(photo).load()),
    ("write LZW RGB 4000x3000", lambda: photo_im.save(out, compression="tiff_lzw")),
]
times = {name: [] for name, _ in rows}
for _ in range(rounds):
    for name, op in rows:
        t0 = time.perf_counter()
        op()
        times[name].append((time.perf_counter() - t0) * 1000)
print(f"{'operation (median ms)':28} {'Pillow':>10}")
for name, _ in rows:
    print(f"{name:28} {statistics.median(times[name]):10.1f}")
