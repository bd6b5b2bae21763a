#!/usr/bin/env bash
# Installs what is missing, builds Loomfold (release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target loomfold
exec ./build/release/app/loomfold
