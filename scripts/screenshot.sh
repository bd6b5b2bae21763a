#!/usr/bin/env bash
# Makes the README's picture again, docs/screenshot.png: the window after
# 批量合并 of a small folder of notes, on a private X server (Xvfb with
# Openbox), under a Chinese locale and with the skin on, as users see it.
# Builds what it needs in the default build (build/default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target readme_screenshot
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config LC_ALL=zh_CN.UTF-8 LOOMFOLD_TEST_SKIN=on \
  LOOMFOLD_SCREENSHOT="$PWD/docs/screenshot.png" \
  bash tests/xvfb/run-under-xvfb.sh --size 1024x768 build/default/tests/app/readme_screenshot
echo "wrote docs/screenshot.png"
