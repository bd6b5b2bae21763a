#!/usr/bin/env bash
# Installs what is missing, builds Loomfold (release) and starts it; any
# arguments go to the program (a folder, --encoding=..., --merge ...).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-release.sh
exec ./build/release/app/loomfold "$@"
