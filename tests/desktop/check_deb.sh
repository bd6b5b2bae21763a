#!/usr/bin/env bash
# Builds the Debian package from the build tree into a temporary folder,
# checks its control fields, contents and hardening, and has lintian,
# Debian's own package checker, pass it without a tag at any level, pedantic
# and informational ones included.
# Usage: check_deb.sh <build dir> <application id> <package version> <hardened> <fortified> [<deb>]
# With a .deb given, that package is checked instead of one made here.
# hardened, fortified: ON or OFF, whether the build carries Debian's hardening
# flags and _FORTIFY_SOURCE among them (cmake/LoomfoldHardening.cmake). A
# sanitizer or unoptimised build is hardened but not fortified, and lintian
# may say so; a build configured without hardening is neither.
set -euo pipefail
build=$1 app_id=$2 version=$3 hardened=$4 fortified=$5 given_deb=${6:-}
here=$(dirname "$0")
source "$here/layout.sh"
export LC_ALL=C.UTF-8

for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian man lexgrog gzip readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

# The test runs alone, so cpack's up-to-date check of the tree may use every core.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ -n "$given_deb" ]; then
  deb=$given_deb
else
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB failed"; }
  debs=("$tmp"/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
  deb=${debs[0]}
  echo "built $(basename "$deb")"
fi

field() { dpkg-deb -f "$deb" "$1"; }
# Package names of a relation field, without versions or alternatives.
names() { field "$1" | tr ',' '\n' | sed 's/[(|].*//; s/^ *//; s/ *$//' | sed '/^$/d'; }
has() { names "$1" | grep -qx "$2" || fail "$1 lacks $2: $(field "$1")"; }

[ "$(field Package)" = loomfold ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Maintainer)" = "$maintainer" ] ||
  fail "Maintainer is '$(field Maintainer)'"
[ -n "$(field Description)" ] || fail "Description is empty"
# Run-time needs that no linker sees: Qt's dialog texts, and any one of
# Debian's CJK fonts, Noto first...
has Depends qt6-translations-l10n
relations() { field "$1" | tr ',' '\n' | sed 's/^ *//; s/ *$//'; }
relations Depends | grep -qx 'fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei' ||
  fail "Depends lacks the choice of CJK fonts: $(field Depends)"
# ...and the libraries that dpkg-shlibdeps found, with their versions.
has Depends libqt6widgets6
has Depends libc6
field Depends | grep -q 'libqt6widgets6 (>= ' || fail "libqt6widgets6 carries no version: $(field Depends)"
has Recommends xdg-utils
has Recommends qt6-wayland

contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort)
compare_lists "$(expected_layout)" "$contents"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./$' | grep -v '^\./usr/' &&
  fail "the package puts files outside /usr"

dpkg-deb -x "$deb" "$tmp/root"
program=$tmp/root/usr/bin/loomfold
file -b "$program" | grep -q ', stripped' || fail "the packaged program is not stripped"
# Stripped as dh_strip strips: without the compilers' version notes.
readelf -S -W "$program" | grep -qE ' \.comment +' && fail "the packaged program keeps its .comment section"

# Debian's hardening: a read-only relocation table bound at start, a
# position-independent program, the stack protector and fortified libc calls.
readelf -h -W "$program" | grep -q 'DYN (Position-Independent Executable' ||
  fail "the program is not position-independent"
readelf -l -W "$program" | grep -q 'GNU_RELRO' || fail "the program has no RELRO segment (-z relro)"
dynamic_symbols=$(readelf --dyn-syms -W "$program")
if [ "$hardened" = ON ]; then
  readelf -d -W "$program" | grep -qE 'FLAGS.*\bNOW\b|BIND_NOW' || fail "the program is not bound at start (-z now)"
  grep -q '__stack_chk_fail' <<<"$dynamic_symbols" || fail "the program has no stack protector"
fi
if [ "$fortified" = ON ]; then
  grep -qE '__[a-z0-9_]+_chk@' <<<"$dynamic_symbols" || fail "the program calls no fortified libc function"
fi
mkdir "$tmp/docs"
check_docs "$tmp/root/usr/share" "$version" "$tmp/docs"

# lintian at every level, informational, pedantic and experimental tags
# included, with no configuration file of this machine's users and a home of
# its own. No tag may show: lintian's one misreading of this program is
# overridden in the package itself (packaging/loomfold.lintian-overrides).
# Only a build without hardening or without _FORTIFY_SOURCE may have the
# tags that say so.
kept=()
[ "$hardened" = ON ] || kept+=(hardening-no-bindnow)
[ "$fortified" = ON ] || kept+=(hardening-no-fortify-functions)
mkdir "$tmp/home"
status=0
HOME=$tmp/home lintian --no-cfg -I -E --pedantic --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1 ||
  status=$?
cat "$tmp/lintian.log"
tags=$(grep -E '^[EWIPX]: ' "$tmp/lintian.log" || true)
for tag in "${kept[@]}"; do
  tags=$(grep -vE "^I: loomfold: $tag " <<<"$tags" || true)
done
if [ -n "$tags" ] || [ "$status" -ne 0 ]; then
  fail "lintian tags $(basename "$deb") (status $status): $tags"
fi

echo "the package's control fields, contents and hardening are right, and lintian passes it"
