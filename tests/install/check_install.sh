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
out=$("$work/app2" "$work/img.ppm")
[ "${out%% *}" = "3" ] || { echo "pkg-config consumer printed: $out"; exit 1; }
echo "install: CMake package and pkg-config consumers work"
