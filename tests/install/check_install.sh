#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then builds and runs a small
# program against it twice: through the CMake package and through pkg-config.
set -euo pipefail
build=$1
src=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
mkdir -p "$work/app"
cp "$src/consumer.cmake" "$work/app/CMakeLists.txt"
cp "$src/consumer.cpp" "$work/app/consumer.cpp"
cmake -S "$work/app" -B "$work/app/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/app/build" >/dev/null
printf 'P6 3 2 255\n' > "$work/img.ppm"
head -c 18 /dev/zero >> "$work/img.ppm"
out=$("$work/app/build/consumer" "$work/img.ppm")
[ "${out%% *}" = "3" ] || { echo "find_package consumer printed: $out"; exit 1; }
flags=$(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs --static ornel)
c++ -std=c++20 "$src/consumer.cpp" $flags -o "$work/app2"
out=$(LD_LIBRARY_PATH="$work/prefix/lib" "$work/app2" "$work/img.ppm")
[ "${out%% *}" = "3" ] || { echo "pkg-config consumer printed: $out"; exit 1; }
# Only public headers are installed, and the shared library exports the
# public API and none of the internal helpers (codec kit, descriptors, row bands).
[ -f "$work/prefix/include/ornel/ornel.h" ] && [ -f "$work/prefix/include/ornel/version.h" ] ||
  { echo "ornel.h or version.h not installed"; exit 1; }
if [ -e "$work/prefix/include/ornel/codecs/kit" ] || [ -e "$work/prefix/include/ornel/proc/oxparallel.h" ]; then
  echo "internal headers were installed"; exit 1
fi
lib=$(ls "$work"/prefix/lib/libornel_core.so.* 2>/dev/null | head -1 || true)
if [ -n "$lib" ]; then
  syms=$(nm -DC --defined-only "$lib")
  # (Instantiations of standard templates over internal types may appear
  # inside std:: names; the library's own internal functions may not.)
  for internal in 'ornel::kit::' 'ornel::OXFormatDescriptors' 'ornel::OXRunBands' 'ornel::BMPFormat' \
                  'ornel::OXDetectionOrder'; do
    if grep -qE "^[0-9a-f]+ [A-Za-z] $internal" <<<"$syms"; then echo "internal symbol exported: $internal"; exit 1; fi
  done
  for public in 'ornel::TOrnelIO::LoadFromFile' 'ornel::BMPReadStream' 'ornel::_Resample' 'ornel::OXFileFormatAdd'; do
    grep -q "$public" <<<"$syms" || { echo "public symbol missing: $public"; exit 1; }
  done
  soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
  [ "$soname" = "libornel_core.so.0" ] || { echo "unexpected SONAME $soname"; exit 1; }
  echo "install: $(wc -l <<<"$syms") exported symbols, SONAME $soname"
fi
# The widgets library: a Qt consumer through the CMake component and pkg-config.
if [ -f "$work/prefix/lib/cmake/Ornel/OrnelWidgetsTargets.cmake" ]; then
  mkdir -p "$work/wapp"
  cp "$src/consumer_widgets.cmake" "$work/wapp/CMakeLists.txt"
  cp "$src/consumer_widgets.cpp" "$work/wapp/consumer_widgets.cpp"
  cmake -S "$work/wapp" -B "$work/wapp/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
  cmake --build "$work/wapp/build" >/dev/null
  out=$(QT_QPA_PLATFORM=offscreen "$work/wapp/build/consumer_widgets" "$work/img.ppm")
  [ "${out%% *}" = "3" ] || { echo "widgets find_package consumer printed: $out"; exit 1; }
  wflags=$(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs ornel_widgets)
  c++ -std=c++20 -fPIC "$src/consumer_widgets.cpp" $wflags -o "$work/wapp2"
  out=$(QT_QPA_PLATFORM=offscreen LD_LIBRARY_PATH="$work/prefix/lib" "$work/wapp2" "$work/img.ppm")
  [ "${out%% *}" = "3" ] || { echo "widgets pkg-config consumer printed: $out"; exit 1; }
  [ -f "$work/prefix/include/ornel/widgets/view/ornelview.h" ] || { echo "widget headers not installed"; exit 1; }
  wlib=$(ls "$work"/prefix/lib/libornel_widgets.so.* 2>/dev/null | head -1 || true)
  if [ -n "$wlib" ]; then
    grep -q 'ornel::TOrnelView::SetZoom' <<<"$(nm -DC --defined-only "$wlib")" ||
      { echo "public symbol missing: TOrnelView::SetZoom"; exit 1; }
  fi
  echo "install: widgets consumers (CMake component, pkg-config) work"
fi
# One public tree: every function the installed headers declare is exported
# (read from the headers by the compiler, compared with the libraries'
# dynamic symbols), and generated programs that include each public header
# and take the address of its functions link through the installed package.
root=$(cd "$src/../.." && pwd)
if [ -n "$lib" ]; then
  python3 "$src/public_api.py" check "$root" "$work/prefix/include" "$lib"
  mkdir -p "$work/api"
  cp "$src/api_consumer.cmake" "$work/api/CMakeLists.txt"
  python3 "$src/public_api.py" consumer "$root" "$work/prefix/include" "$work/api/api_core.cpp"
  if [ -n "${wlib:-}" ]; then
    python3 "$src/public_api.py" check "$root" "$work/prefix/include" "$wlib" --widgets
    python3 "$src/public_api.py" consumer "$root" "$work/prefix/include" "$work/api/api_widgets.cpp" --widgets
    cmake -S "$work/api" -B "$work/api/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
    cmake --build "$work/api/build" >"$work/api/build.log" 2>&1 || { tail -30 "$work/api/build.log"; echo "public API consumers failed to build"; exit 1; }
    for prog in api_core api_widgets; do
      out=$(QT_QPA_PLATFORM=offscreen LD_LIBRARY_PATH="$work/prefix/lib" "$work/api/build/$prog") ||
        { echo "$prog failed: $out"; exit 1; }
      echo "install: $prog: $out"
    done
  fi
fi
# The core library stays free of Qt.
if [ -n "$lib" ] && objdump -p "$lib" | awk '/NEEDED/ {print $2}' | grep -qi 'qt'; then
  echo "ornel_core links Qt: $(objdump -p "$lib" | awk '/NEEDED/ {print $2}' | tr '\n' ' ')"; exit 1
fi
if [ -n "$lib" ] && grep -rqi '#include <Q' "$work/prefix/include/ornel/ornel.h"; then
  echo "the core umbrella header includes Qt"; exit 1
fi
echo "install: CMake package and pkg-config consumers work"
