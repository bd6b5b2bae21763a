#!/usr/bin/env bash
# Installs, with apt-get, every Debian 12 package that building, running and
# testing Loomfold needs. Packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools libgl-dev
  libqscintilla2-qt6-dev qt6-translations-l10n fonts-noto-cjk
  libicu-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth openbox x11-utils imagemagick xdotool
  weston qt6-wayland
  desktop-file-utils appstream dpkg-dev file lintian man-db groff-base
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get -o DPkg::Lock::Timeout=600 update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
