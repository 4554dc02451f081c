#!/usr/bin/env python3
"""Reading every image of multi-image files through the I/O component.

Generates 100- and 1,000-frame GIF animations and 100- and 1,000-page TIFFs
(Pillow writes them, so the files are a peer's), runs ornel_frames on them
and prints the time per file and the 1,000 / 100 ratio (10 when reading is
linear in the number of images; n²/2 walks make it about 100).

  frames.py BIN_DIR DATA_DIR
"""
import os
import subprocess
import sys

from PIL import Image


def make(path, kind, count, size=(120, 90)):
    if os.path.exists(path):
        return
    frames = []
    for i in range(count):
        im = Image.new("RGB", size, ((i * 7) % 256, (i * 13) % 256, (i * 29) % 256))
        # A moving bar so each frame holds its own data.
        for x in range(size[0]):
            for y in range(10):
                im.putpixel((x, (i + y) % size[1]), (255 - (x * 2) % 256, x % 256, 128))
        frames.append(im.convert("P", palette=Image.ADAPTIVE, colors=64) if kind == "gif" else im)
    if kind == "gif":
        frames[0].save(path, save_all=True, append_images=frames[1:], duration=40, loop=0)
    else:
        frames[0].save(path, save_all=True, append_images=frames[1:], compression="tiff_lzw")


def main():
    bin_dir, data = sys.argv[1], sys.argv[2]
    os.makedirs(data, exist_ok=True)
    files = []
    for kind in ("gif", "tiff"):
        for n in (100, 1000):
            p = os.path.join(data, f"{kind}-{n}.{'gif' if kind == 'gif' else 'tif'}")
            make(p, kind, n)
            files.append(p)
    out = subprocess.run([os.path.join(bin_dir, "ornel_frames"), "--repeat", "3"] + files,
                         check=True, capture_output=True, text=True).stdout
    print(out, end="")
    times = {}
    for line in out.splitlines()[1:]:
        parts = line.split()
        times[parts[0]] = float(parts[2])
    for kind, ext in (("gif", "gif"), ("tiff", "tif")):
        small, large = times[f"{kind}-100.{ext}"], times[f"{kind}-1000.{ext}"]
        print(f"{kind}: 1,000 images / 100 images = {large / small:.1f}x")


if __name__ == "__main__":
    main()
