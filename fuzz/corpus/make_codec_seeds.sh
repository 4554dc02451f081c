#!/usr/bin/env bash
# Makes the small seed files of the codec fuzz targets with independent
# tools (ImageMagick, Pillow, netpbm), from an 8 x 6 test picture.
# Run from the repository root.
set -euo pipefail
c=fuzz/corpus
t=$(mktemp -d)
/usr/bin/python3 - "$t" <<'PY'
import sys
from PIL import Image
im = Image.new("RGB", (8, 6))
im.putdata([((x * 37) % 256, (y * 51) % 256, (x * y * 13) % 256) for y in range(6) for x in range(8)])
im.save(sys.argv[1] + "/src.ppm")
im.quantize(16).save(sys.argv[1] + "/pillow-pal.bmp")
im.save(sys.argv[1] + "/icon.ico", sizes=[(8, 6)])
im.quantize(32).save(sys.argv[1] + "/pillow.gif")
d = sys.argv[1]
im.save(d + "/pillow-rgb.pcx")
im.quantize(16).save(d + "/pillow-pal.pcx")
im.convert("1").save(d + "/pillow-bw.pcx")
im.save(d + "/pillow-rgb-bl.tga")
im.save(d + "/pillow-rgb-rle-tl.tga", compression="tga_rle", orientation=1)
im.quantize(16).save(d + "/pillow-pal-rle.tga", compression="tga_rle")
im.convert("L").save(d + "/pillow-grey.tga")
im.convert("LA").save(d + "/pillow-la-rle.tga", compression="tga_rle")
im.convert("RGBA").save(d + "/pillow-rgba.tga", id_section=b"seed")
im.convert("1").save(d + "/pillow-bw.tga")
PY
s=$t/src.ppm
/usr/bin/convert $s -type TrueColor BMP3:$c/bmp_fuzz/rgb24.bmp
/usr/bin/convert $s -colors 16 -type Palette BMP3:$c/bmp_fuzz/pal8.bmp
/usr/bin/convert $s -colors 12 -type Palette -compress RLE BMP3:$c/bmp_fuzz/rle8.bmp
/usr/bin/convert $s -monochrome BMP3:$c/bmp_fuzz/bw.bmp
/usr/bin/convert $s -define bmp:subtype=RGB565 BMP:$c/bmp_fuzz/rgb565.bmp
/usr/bin/convert $s -alpha on BMP:$c/bmp_fuzz/rgba32v5.bmp
/usr/bin/convert $s -colors 16 -type Palette BMP2:$c/bmp_fuzz/os2.bmp
cp $t/pillow-pal.bmp $c/bmp_fuzz/pillow-pal.bmp
cp $t/icon.ico $c/ico_fuzz/icon.ico
/usr/bin/convert $s -colors 16 -type Palette ICO:$c/ico_fuzz/pal.ico
/usr/bin/convert $s -monochrome ICO:$c/ico_fuzz/bw.ico
/usr/bin/convert $s -colors 16 CUR:$c/ico_fuzz/pal.cur
cp $s $c/pxm_fuzz/p6.ppm
/usr/bin/pnmtoplainpnm $s > $c/pxm_fuzz/p3.ppm
/usr/bin/ppmtopgm $s > $c/pxm_fuzz/p5.pgm
/usr/bin/pnmdepth 65535 $s > $c/pxm_fuzz/p6-16bit.ppm
/usr/bin/ppmtopgm $s | /usr/bin/pgmtopbm > $c/pxm_fuzz/p4.pbm
/usr/bin/ppmtopgm $s | /usr/bin/pgmtopbm | /usr/bin/pnmtoplainpnm > $c/pxm_fuzz/p1.pbm
printf 'P2\n# comment\n3 1\n15\n0 7 15\n' > $c/pxm_fuzz/p2.pgm
cp $t/pillow-*.pcx $c/pcx_fuzz/
/usr/bin/convert $s PCX:$c/pcx_fuzz/im-rgb.pcx
/usr/bin/convert $s -colors 16 -type Palette PCX:$c/pcx_fuzz/im-pal.pcx
/usr/bin/pnmquant 16 $s 2>/dev/null | /usr/bin/ppmtopcx 2>/dev/null > $c/pcx_fuzz/netpbm-planes4.pcx
/usr/bin/pnmquant 4 $s 2>/dev/null | /usr/bin/ppmtopcx -packed 2>/dev/null > $c/pcx_fuzz/netpbm-packed2.pcx
/usr/bin/ppmtopgm $s | /usr/bin/pgmtopbm | /usr/bin/ppmtopcx 2>/dev/null > $c/pcx_fuzz/netpbm-bw.pcx
cp $t/pillow-*.tga $c/tga_fuzz/
/usr/bin/ppmtotga -norle $s > $c/tga_fuzz/netpbm-rgb.tga 2>/dev/null
/usr/bin/pnmquant 16 $s 2>/dev/null | /usr/bin/ppmtotga -cmap > $c/tga_fuzz/netpbm-cmap-rle.tga 2>/dev/null
for f in $c/pcx_fuzz/* $c/tga_fuzz/*; do cp "$f" "$c/codecs_fuzz/$(basename "$(dirname "$f")" _fuzz)-$(basename "$f")"; done
cp $c/bmp_fuzz/rgb24.bmp $c/bmp_fuzz/rle8.bmp $c/ico_fuzz/pal.ico $c/ico_fuzz/pal.cur $c/pxm_fuzz/p5.pgm \
   $c/findformat_fuzz/
# GIF: palettes of 2 to 256 colours, interlaced, transparent, animated with
# disposal methods, and a gifsicle-optimised animation (partial frames, local palettes).
g=$c/gif_fuzz
/usr/bin/convert $s -colors 16 $g/pal16.gif
/usr/bin/convert $s -monochrome $g/bw.gif
/usr/bin/convert $s -interlace GIF $g/interlaced.gif
/usr/bin/convert $s -transparent "rgb(0,0,0)" $g/transparent.gif
/usr/bin/convert -delay 10 -dispose Background $s \( $s -flop \) -dispose Previous \( $s -flip -colors 4 \) \
  -loop 0 $g/anim.gif
gifsicle -O2 --colors 64 $g/anim.gif > $g/anim-opt.gif
gifsicle --no-loopcount $g/pal16.gif $g/bw.gif > $g/local-palettes.gif
cp $t/pillow.gif $g/pillow.gif
cp $g/pal16.gif $g/anim-opt.gif $g/interlaced.gif $c/codecs_fuzz/
rm -rf "$t"
