#!/usr/bin/env bash
# Everything the tests need, from a fresh machine: packages, a normal build and
# a sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer), both tested.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build
(cd build && ctest --output-on-failure -j"$(nproc)")
scripts/build.sh build-asan -DZEL_SANITIZE=ON -DZEL_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$(nproc)")
echo "All tests passed (normal and sanitizer builds)."
