#!/usr/bin/env bash
# Builds the Debian package from the build tree into a temporary folder and
# checks its control fields and contents.
# Usage: check_deb.sh <build dir> <application id>
set -euo pipefail
build=$1 app_id=$2
here=$(dirname "$0")
source "$here/layout.sh"
export LC_ALL=C.UTF-8

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

# The test runs alone, so cpack's up-to-date check of the tree may use every core.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$tmp"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
echo "built $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
# Package names of a relation field, without versions or alternatives.
names() { field "$1" | tr ',' '\n' | sed 's/[(|].*//; s/^ *//; s/ *$//' | sed '/^$/d'; }
has() { names "$1" | grep -qx "$2" || fail "$1 lacks $2: $(field "$1")"; }

[ "$(field Package)" = loomfold ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 1.0.20130402 ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Maintainer)" = "Loomfold developers <dev@loomfold.example>" ] ||
  fail "Maintainer is '$(field Maintainer)'"
[ -n "$(field Description)" ] || fail "Description is empty"
# Run-time needs that no linker sees...
has Depends qt6-translations-l10n
has Depends fonts-noto-cjk
# ...and the libraries that dpkg-shlibdeps found, with their versions.
has Depends libqt6widgets6
has Depends libc6
field Depends | grep -q 'libqt6widgets6 (>= ' || fail "libqt6widgets6 carries no version: $(field Depends)"
has Recommends xdg-utils

contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort)
compare_lists "$(expected_layout)" "$contents"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./$' | grep -v '^\./usr/' &&
  fail "the package puts files outside /usr"

dpkg-deb -x "$deb" "$tmp/root"
file -b "$tmp/root/usr/bin/loomfold" | grep -q ', stripped' || fail "the packaged program is not stripped"

echo "the package's control fields and contents are right"
