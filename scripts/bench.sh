#!/usr/bin/env bash
# Builds the benchmarks, runs the micro-benchmarks, then the side-by-side
# comparison with ImageMagick, libvips and Pillow on the same generated images,
# and the in-process comparison with libvips and Pillow (one and two threads).
set -euo pipefail
cd "$(dirname "$0")/.."
ORNEL_CMAKE_ARGS="-DORNEL_BUILD_BENCH=ON" bash scripts/build.sh
for b in build/bin/*_bench; do
  "$b" --benchmark_min_time=0.2
done
echo "Reading every image of 100- and 1,000-image GIFs and TIFFs through the I/O component:"
/usr/bin/python3 bench/frames.py build/bin build/bench-data/frames
echo
echo "Splitting 100- and 1,000-image GIFs and TIFFs into files, against ImageMagick, gifsicle and tiffsplit:"
/usr/bin/python3 bench/split.py build/bin build/bench-data/frames
echo
echo "Filling a grid of 10,000 photos (thumbnails off the main thread, the desktop's thumbnail cache):"
build/bin/ornel_grid build/bench-data/grid 10000
echo
echo "In-process against libvips and Pillow (resampling, rotation, colour reduction):"
/usr/bin/python3 bench/inproc.py build/bin build/bench-data
echo
/usr/bin/python3 bench/compare.py build/bin build/bench-data
echo
echo "Colour reduction quality (PSNR, higher is better):"
/usr/bin/python3 bench/quality_table.py build/bin build/bench-data/quality
/usr/bin/python3 bench/jpeg_png.py build/bin build/bench-data/jpeg_png
echo
echo "TIFF in process against libtiff, ImageMagick and Pillow (same files):"
mkdir -p build/bench-data/tiff
build/bin/ornel_tiff_peers build/bench-data/tiff
/usr/bin/python3 bench/tiff_peers.py build/bench-data/tiff
if [ -x build/bin/ornel_fast_peers ]; then
  echo
  echo "GIF animation, PNG decoding and the FFT in process against wuffs, giflib, libpng, libspng and FFTW:"
  build/bin/ornel_fast_peers
fi
