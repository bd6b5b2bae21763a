#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in the
# default build and again under AddressSanitizer + UndefinedBehaviorSanitizer,
# the merge layer's tests (label merge, no Qt) under ThreadSanitizer, then a
# short bounded run of each fuzzer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)

echo "== default build"
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default

echo "== ASan + UBSan build"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --preset asan

echo "== ThreadSanitizer build (merge layer)"
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan

echo "== fuzzers (bounded)"
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
for f in build/fuzz/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  corpus="fuzz/corpus/$(basename "$f")"
  mkdir -p "build/fuzz/corpus-$(basename "$f")"
  "$f" -max_total_time=30 -rss_limit_mb=2048 "build/fuzz/corpus-$(basename "$f")" \
    $( [ -d "$corpus" ] && echo "$corpus" )
done
echo "All tests passed."
