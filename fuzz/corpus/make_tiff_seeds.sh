#!/usr/bin/env bash
# Makes the seed files of the TIFF fuzz target with ImageMagick and libtiff's
# tiffcp, from an 8 x 6 test picture: every compression, strips and tiles,
# chunky and planar, both byte orders, 1 to 16 bits. Run from the repository root.
set -euo pipefail
c=fuzz/corpus/tiff_fuzz
t=$(mktemp -d)
mkdir -p $c
/usr/bin/python3 - "$t" <<'PY'
import sys
from PIL import Image
im = Image.new("RGB", (8, 6))
im.putdata([((x * 37) % 256, (y * 51) % 256, (x * y * 13) % 256) for y in range(6) for x in range(8)])
im.save(sys.argv[1] + "/src.ppm")
PY
s=$t/src.ppm
/usr/bin/convert $s -depth 8 -type truecolor $t/rgb.tif
/usr/bin/convert $s -colorspace gray -depth 4 $t/grey4.tif
/usr/bin/convert $s -depth 16 -type truecolor $t/rgb16.tif
/usr/bin/convert $s -colors 16 -type palette -depth 8 $t/pal.tif
/usr/bin/convert $s -colorspace cmyk $t/cmyk.tif
/usr/bin/convert $s -monochrome -depth 1 $t/bw.tif
/usr/bin/tiffcp -c none $t/rgb.tif $c/rgb-none.tif
/usr/bin/tiffcp -c lzw:2 $t/rgb.tif $c/rgb-lzw-pred.tif
/usr/bin/tiffcp -c packbits -B $t/rgb.tif $c/rgb-packbits-mm.tif
/usr/bin/tiffcp -c zip:2 -t -w 16 -l 16 $t/rgb.tif $c/rgb-zip-tiles.tif
/usr/bin/tiffcp -c jpeg -r 16 $t/rgb.tif $c/rgb-jpeg.tif
/usr/bin/tiffcp -c lzw -p separate $t/rgb.tif $c/rgb-lzw-planar.tif
/usr/bin/tiffcp -c zip:2 -B $t/rgb16.tif $c/rgb16-zip-mm.tif
/usr/bin/tiffcp -c lzw $t/grey4.tif $c/grey4-lzw.tif
/usr/bin/tiffcp -c packbits $t/pal.tif $c/pal-packbits.tif
/usr/bin/tiffcp -c none $t/cmyk.tif $c/cmyk.tif
/usr/bin/tiffcp -c g3:1d $t/bw.tif $c/bw-g3.tif
/usr/bin/tiffcp -c g3:2d -f lsb2msb $t/bw.tif $c/bw-g3-2d-lsb.tif
/usr/bin/tiffcp -c g4 $t/bw.tif $c/bw-g4.tif
/usr/bin/tiffcp $t/bw.tif $t/rgb.tif $c/two-pages.tif
rm -rf "$t"
