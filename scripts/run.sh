#!/usr/bin/env bash
# Setup, build, then run the ornel tool. Without arguments: a short
# demonstration that makes a few sample images, converts them through every
# format that can be written, and prints what it did; then shows the
# samples in the viewer when a display exists ($DISPLAY or
# $WAYLAND_DISPLAY), and otherwise renders the viewer offscreen into
# screenshots and says where they are.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh ornel ornel-viewer >/dev/null
ORNEL=build/bin/ornel
VIEWER=build/bin/ornel-viewer
if [ $# -gt 0 ]; then
  exec "$ORNEL" "$@"
fi

demo=build/demo
rm -rf "$demo" && mkdir -p "$demo"
# Sample images, made by Pillow from numbers (a gradient photo stand-in, a
# flat drawing with few colours, and a scanned-page stand-in).
/usr/bin/python3 - "$demo" <<'PY'
import sys
from PIL import Image, ImageDraw
d = sys.argv[1]
w, h = 320, 200
photo = Image.new("RGB", (w, h))
px = photo.load()
for y in range(h):
    for x in range(w):
        px[x, y] = (x * 255 // w, y * 255 // h, (x * y) % 256)
photo.save(f"{d}/photo.ppm")
drawing = Image.new("RGB", (w, h), (255, 255, 255))
g = ImageDraw.Draw(drawing)
g.rectangle([20, 20, 140, 120], fill=(200, 30, 30))
g.ellipse([160, 40, 300, 180], fill=(30, 90, 200))
g.line([0, 199, 319, 0], fill=(0, 0, 0), width=5)
drawing.save(f"{d}/drawing.ppm")
page = Image.new("1", (w, h), 1)
t = ImageDraw.Draw(page)
for i in range(10):
    t.rectangle([20, 15 + i * 18, 300 - (i * 13) % 90, 24 + i * 18], fill=0)
page.save(f"{d}/page.pbm")
PY

printf '%-14s %-15s %-54s %8s  %s\n' "sample" "written as" "options" "bytes" "result (ornel info)"
run() {  # sample, output name, options...
  local in=$1 out=$2; shift 2
  if "$ORNEL" convert "$@" "$demo/$in" "$demo/$out" 2>"$demo/err.txt"; then
    local info
    info=$("$ORNEL" info "$demo/$out" | head -n 1 | sed 's/^[^:]*: //')
    printf '%-14s %-15s %-54s %8s  %s\n' "$in" "$out" "$*" "$(stat -c %s "$demo/$out")" "$info"
  else
    printf '%-14s %-15s %-54s %8s  %s\n' "$in" "$out" "$*" "-" "failed: $(cat "$demo/err.txt")"
  fi
}
run photo.ppm    photo24.bmp
run photo.ppm    photo8.bmp     --set SamplesPerPixel=1 --set BitsPerSample=8
run photo.ppm    photo8rle.bmp  --set SamplesPerPixel=1 --set BMP_Compression=ioBMP_RLE
run photo.ppm    photo-os2.bmp  --set BMP_Version=ioBMP_BMOS2V1
run drawing.ppm  drawing4.bmp   --op colors:16 --set BitsPerSample=4 --set BMP_Compression=ioBMP_RLE
run drawing.ppm  drawing.pgm    --op grey
run drawing.ppm  drawing-bw.pbm --op bw:ordered
run page.pbm     page.bmp
run page.pbm     page.ppm
run photo.ppm    photo-neg.ppm  --op negative --op contrast:20
run photo8rle.bmp photo-back.ppm
run photo.ppm    photo-small.bmp --op resample:160,-1,lanczos3 --op rotate:15,aa
run photo.ppm    photo.jpg      --set JPEG_Quality=85
run photo.ppm    photo-prog.jpg --set JPEG_Quality=85 --set JPEG_Progressive=true
run photo.ppm    photo.png
run drawing.ppm  drawing.png    --set SamplesPerPixel=1
run drawing.ppm  drawing.gif
run photo.ppm    photo.pcx
run photo.ppm    photo.tga      --set TGA_Author=ornel
run photo.ppm    photo-lzw.tif  --set TIFF_Compression=ioTIFF_LZW
run page.pbm     page-g4.tif    --set TIFF_Compression=ioTIFF_G4FAX
run drawing.ppm  page-g4.tif    --append --set BitsPerSample=1 --set SamplesPerPixel=1 --set TIFF_Compression=ioTIFF_G3FAX2D
run photo.ppm    photo-edge.png --op filter:edge
run photo.ppm    photo-wave.jpg --op wave:6,40,0
"$ORNEL" iptc "$demo/photo.jpg" --add '2:120=A demonstration caption' --add 2:25=demo
echo
echo "Pages of page-g4.tif (a G4 scan and an appended G3 page):"
"$ORNEL" info "$demo/page-g4.tif"
echo
echo "IPTC records written into photo.jpg without re-encoding it:"
"$ORNEL" iptc "$demo/photo.jpg"

echo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening $demo/photo.ppm in the viewer (drop more files on its window)."
  exec "$VIEWER" "$demo/photo.ppm"
fi
echo "No display: the viewer rendered offscreen instead, with a polygon selection:"
for z in 25 100 800; do
  "$VIEWER" --screenshot "$demo/viewer-$z.png" --zoom "$z" --size 800x600 \
    --polygon 40,30,200,50,150,170,60,120 "$demo/photo.ppm" 2>/dev/null | sed "s|^|  |"
done
echo "Screenshots: $(cd "$demo" && pwd)/viewer-{25,100,800}.png"
