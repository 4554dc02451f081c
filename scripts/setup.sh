#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and benchmark.
# This list is the only place dependencies are named. Quick when all is present:
# apt-get runs (with one update) only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache clang libclang-rt-14-dev lld pkg-config
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries linked by ornel_core / ornel_widgets (all permissively licensed)
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libdeflate-dev qt6-base-dev
  # glyphs of the software canvas (FreeType, fontconfig) and a default face
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  # independent peers used by interoperability tests and benchmarks
  libtiff-tools giflib-tools imagemagick netpbm python3-pil python3-numpy gifsicle
  libjpeg-turbo-progs pngcheck libvips-tools
  # the AVI tests' peer, run as a program (ffmpeg, ffprobe), never linked: Debian builds it under the GPL
  ffmpeg
  # PDF readers that check and render the pages printed to PDF (tests only)
  poppler-utils qpdf
  # ImageMagick's WMF reader (its libwmf delegate), the metafile tests' peer
  libmagickcore-6.q16-6-extra
  # the in-process peer of the resampling and rotation benchmarks (linked by bench/ only)
  libvips-dev
  # the FFT benchmark's peer (compiled by bench/compare.py, never linked into the libraries)
  libfftw3-dev
  # the TIFF benchmark's in-process peers (bench/tiff_peers.cpp only)
  libtiff-dev libmagickwand-dev
  # the DXF import's peer (drawings written by ezdxf) and the faces the vector texts name (Arial → Liberation Sans)
  python3-ezdxf fonts-liberation2
  # the GIF and PNG benchmark's in-process peers (bench/fast_peers.cpp only; libspng is BSD-2-Clause,
  # giflib MIT); FFTW above is its FFT peer
  libgif-dev libspng-dev
  # the viewer's test under a real X server (the server, and a driver of its mouse and keyboard)
  xvfb xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
