#!/usr/bin/env bash
# Setup, build, run all tests; then the same tests in a sanitizer build
# (ASan + UBSan, clang, build-asan/) and every fuzz target over its seed
# corpus. The clang build serves both: the library carries fuzzer coverage
# instrumentation, the tests link without the fuzzer's main.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen

bash scripts/build.sh

echo "== tests (Release)"
ctest --test-dir build --output-on-failure -j "$JOBS"

echo "== sanitizer build (ASan + UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORNEL_SANITIZE=ON -DORNEL_BUILD_FUZZ=ON -DORNEL_BUILD_TESTS=ON >/dev/null
ninja -C build-asan -j "$JOBS"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== tests (ASan + UBSan)"
ctest --test-dir build-asan --output-on-failure -j "$JOBS"

echo "== fuzz targets over their seed corpora"
shopt -s nullglob
for target in build-asan/bin/*_fuzz; do
  name=$(basename "$target")
  seeds=(fuzz/corpus/"$name"/*)
  if [ ${#seeds[@]} -eq 0 ]; then
    echo "$name: no seeds" >&2
    exit 1
  fi
  "$target" -rss_limit_mb=2048 -timeout=30 "${seeds[@]}" >"build-asan/$name.log" 2>&1 || {
    cat "build-asan/$name.log" >&2
    echo "$name: FAILED" >&2
    exit 1
  }
  echo "$name: ${#seeds[@]} seeds clean"
done
echo "all tests passed"
