#!/usr/bin/env bash
# Setup, build, run all tests; then the same tests in a sanitizer build
# (ASan + UBSan, clang, build-asan/) and every fuzz target over its seed
# corpus. The clang build serves both: the library carries fuzzer coverage
# instrumentation, the tests link without the fuzzer's main.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen

# Dependencies and peers first (a fresh machine gets them here).
bash scripts/setup.sh

# The interoperability tests need their peers; say what to install before building.
missing=0
need() {  # need <what> <install line> <check command...>
  local what=$1 install=$2
  shift 2
  if ! "$@" >/dev/null 2>&1; then
    echo "missing peer: $what (install with: $install)" >&2
    missing=1
  fi
}
need "ImageMagick (/usr/bin/convert, /usr/bin/identify)" "apt-get install imagemagick" \
  test -x /usr/bin/convert -a -x /usr/bin/identify
need "Pillow for /usr/bin/python3" "apt-get install python3-pil" /usr/bin/python3 -c 'import PIL'
need "netpbm (/usr/bin/pnmtopng, /usr/bin/ppmtobmp)" "apt-get install netpbm" \
  test -x /usr/bin/pnmtopng -a -x /usr/bin/ppmtobmp -a -x /usr/bin/pamdepth
need "djpeg (libjpeg-turbo tools)" "apt-get install libjpeg-turbo-progs" test -x /usr/bin/djpeg
need "gifsicle (/usr/bin/gifsicle)" "apt-get install gifsicle" test -x /usr/bin/gifsicle
need "libtiff tools (/usr/bin/tiffcp)" "apt-get install libtiff-tools" test -x /usr/bin/tiffcp
need "PDF readers (/usr/bin/pdftoppm, /usr/bin/qpdf)" "apt-get install poppler-utils qpdf" \
  test -x /usr/bin/pdftoppm -a -x /usr/bin/qpdf
need "ffmpeg and ffprobe" "apt-get install ffmpeg" test -x /usr/bin/ffmpeg -a -x /usr/bin/ffprobe
need "ImageMagick's WMF reader (libwmf delegate)" "apt-get install libmagickcore-6.q16-6-extra" \
  bash -c "/usr/bin/convert -list format | grep -q ' WMF '"
if [ "$missing" -ne 0 ]; then
  echo "tests FAILED: peers missing" >&2
  exit 1
fi

# Runs ctest on a build folder; fails when a test fails, was skipped or did not run.
run_ctest() {
  local dir=$1 log
  log="$dir/ctest.log"
  local rc=0
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" 2>&1 | tee "$log" || rc=$?
  if grep -Eq '\*\*\*Skipped|\*\*\*Not Run|\(Skipped\)|\(Not Run\)|did not run' "$log"; then
    grep -E '\*\*\*Skipped|\*\*\*Not Run|\(Skipped\)|\(Not Run\)' "$log" >&2 || true
    echo "tests FAILED: some tests were skipped or did not run in $dir" >&2
    exit 1
  fi
  if grep -q 'No tests were found' "$log"; then
    echo "tests FAILED: no tests found in $dir" >&2
    exit 1
  fi
  [ "$rc" -eq 0 ] || { echo "tests FAILED in $dir" >&2; exit 1; }
}

# Formatting: a warning (never a failure) for changed C++ files that drift
# from .clang-format: uncommitted changes and the last commit's files.
if command -v clang-format >/dev/null && git rev-parse --git-dir >/dev/null 2>&1; then
  changed=$( { git diff --name-only HEAD 2>/dev/null; git diff --name-only HEAD~1 HEAD 2>/dev/null; } |
             grep -E '\.(cpp|h)$' | sort -u || true)
  drift=()
  for f in $changed; do
    [ -f "$f" ] || continue
    if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then drift+=("$f"); fi
  done
  if [ ${#drift[@]} -gt 0 ]; then
    echo "warning: formatting differs from .clang-format in: ${drift[*]} (clang-format -i to fix)" >&2
  fi
fi

# The layer order: no include may reach a layer above its own.
echo "== layer check"
/usr/bin/python3 scripts/check_layers.py

bash scripts/build.sh

echo "== tests (Release)"
run_ctest build

echo "== sanitizer build (ASan + UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORNEL_SANITIZE=ON -DORNEL_BUILD_FUZZ=ON -DORNEL_BUILD_TESTS=ON >/dev/null
ninja -C build-asan -j "$JOBS"

# Leak detection stays on; the widget tests suppress only reports from inside
# Qt and the desktop libraries (tests/widgets/lsan_qt.supp).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== tests (ASan + UBSan)"
run_ctest build-asan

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
