#!/usr/bin/env bash
# Checks that every include points down the layers and that every look at a path goes through the
# file-system helpers, builds the project and runs every test. In CI (CI=true) it also runs the
# same tests in a second tree built with AddressSanitizer and UndefinedBehaviorSanitizer, and
# builds the fuzz targets with clang and runs each one briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
extra=()
[ "${CI:-}" = "true" ] && extra=(clang libclang-rt-14-dev)
q8_install_deps "${extra[@]}"
q8_install_browser
jobs=$(q8_jobs)
ctest_jobs=$(q8_ctest_jobs)

scripts/check_layers.sh
scripts/check_looks.sh

build_and_test() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$ctest_jobs"
}

build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [ "${CI:-}" = "true" ]; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DQ8_SANITIZE=ON -DQ8_BENCH=OFF
  if command -v clang++ >/dev/null; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQ8_FUZZ=ON -DQ8_TESTS=OFF -DQ8_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j "$jobs"
    for f in build-fuzz/fuzz/*_fuzz; do
      [ -x "$f" ] || continue
      echo "fuzzing $(basename "$f") for 20 seconds"
      "$f" -max_total_time=20 -print_final_stats=1 2>&1 | tail -n 12
    done
  fi
fi
