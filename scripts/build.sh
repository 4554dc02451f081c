#!/usr/bin/env bash
# Setup, then a Release build into build/ (programs in build/bin/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
JOBS=${JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORNEL_BUILD_TESTS=ON ${ORNEL_CMAKE_ARGS:-} >/dev/null
ninja -C build -j "$JOBS" "$@"
