#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first what the
# README's other commands make, from a clean build/release (the release
# build of scripts/run.sh, the package of scripts/package.sh, installed,
# tried and purged: tests/release/check_release.sh), then the whole suite in
# the default build and again under AddressSanitizer + UndefinedBehaviorSanitizer,
# the merge and output layers' tests (labels merge and output, no Qt) under ThreadSanitizer, then a
# short bounded run of each fuzzer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

# The suite must leave the user's settings alone: a listing of ~/.config with
# checksums now, compared with one taken after the last test.
config_dir=~/.config
config_listing() {
  [ -d "$config_dir" ] || { echo "(no $config_dir)"; return 0; }
  # A file that goes while it is listed shows as a difference, not a failure here.
  (cd "$config_dir" && find . -printf '%y %p\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum 2>&1) || true
}
config_before=$(config_listing)

bash scripts/install-deps.sh

jobs=$(nproc)

# Configures, builds and tests one preset; any further arguments are
# environment settings for its tests.
build_and_test() {
  local preset=$1
  shift
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  env "$@" ctest --preset "$preset"
}

echo "== release build and package (scripts/run.sh, scripts/package.sh)"
bash tests/release/check_release.sh

echo "== default build"
build_and_test default

echo "== ASan + UBSan build"
build_and_test asan ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1

echo "== ThreadSanitizer build (merge and output layers)"
build_and_test tsan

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
if ! diff -u <(echo "$config_before") <(config_listing) >&2; then
  echo "FAILED: the tests changed $config_dir (above: - before, + after)" >&2
  exit 1
fi
echo "All tests passed."
