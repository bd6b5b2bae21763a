#!/usr/bin/env bash
# Installs what is missing, builds the release preset and makes the Debian
# package from it: build/release/loomfold_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-release.sh
(cd build/release && cpack -G DEB)
