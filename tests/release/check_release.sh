#!/usr/bin/env bash
# What a newcomer runs, checked from a clean build folder: the release build
# of scripts/run.sh and the package of scripts/package.sh (the README's
# commands), then the package itself: its checks and lintian's
# (tests/desktop/check_deb.sh), installed with apt, the installed program's
# --version and a batch merge of a small folder checked to the byte, and
# purged again, leaving nothing behind. Installing needs root (or sudo).
# Usage: check_release.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
source tests/desktop/layout.sh
export LC_ALL=C.UTF-8

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
# The check installs and purges the package: it must not take a copy the
# machine's owner installed.
if dpkg-query -W -f='${Status}' loomfold 2>/dev/null | grep -q 'ok installed'; then
  fail "a loomfold package is installed on this machine already; remove it first (apt-get purge loomfold)"
fi

echo "-- the release build and the package, from a clean build/release"
rm -rf build/release
bash scripts/package.sh
debs=(build/release/loomfold_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "scripts/package.sh made no single .deb: ${debs[*]}"
deb=$(realpath "${debs[0]}")
version=$(dpkg-deb -f "$deb" Version)
app_id=$(sed -n 's/^set(LOOMFOLD_APP_ID "\(.*\)")$/\1/p' app/CMakeLists.txt)
[ -n "$app_id" ] || fail "no LOOMFOLD_APP_ID in app/CMakeLists.txt"
[ -x build/release/app/loomfold ] || fail "the release build has no program for scripts/run.sh to start"

echo "-- the package's fields, contents, hardening and lintian"
# A release build carries every hardening flag, _FORTIFY_SOURCE included.
bash tests/desktop/check_deb.sh build/release "$app_id" "$version" ON ON "$deb"

echo "-- installed with apt"
tmp=$(mktemp -d)
installed=0
cleanup() {
  [ "$installed" = 1 ] && $sudo apt-get -o DPkg::Lock::Timeout=600 purge -y -q loomfold >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
installed=1
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "$deb" \
  >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; fail "apt-get install $deb failed"; }
dpkg -L loomfold >"$tmp/files" || fail "dpkg knows no files of loomfold after installing it"
grep -qx /usr/bin/loomfold "$tmp/files" || fail "the package installs no /usr/bin/loomfold"

[ "$(/usr/bin/loomfold --version)" = "loomfold $version" ] ||
  fail "/usr/bin/loomfold --version says '$(/usr/bin/loomfold --version)', not 'loomfold $version'"
# A merge as a script runs it, without a display.
env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/loomfold --merge tests/release/fixture \
  -o "$tmp/merged.txt" --encoding=utf-8 2>"$tmp/merge.err" ||
  { cat "$tmp/merge.err" >&2; fail "the installed program's batch merge failed"; }
cmp tests/release/merged-utf-8.txt "$tmp/merged.txt" ||
  fail "the installed program merged other bytes than tests/release/merged-utf-8.txt"
[ "$(cat "$tmp/merge.err")" = "$(printf '共读取:2个TXT文件\n共:6行')" ] ||
  fail "the batch merge's status texts: $(cat "$tmp/merge.err")"
# The window, without a display: one line and status 1, not Qt's abort.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LC_ALL=C.UTF-8 /usr/bin/loomfold \
  2>"$tmp/window.err" || status=$?
[ "$status" = 1 ] && [ "$(wc -l <"$tmp/window.err")" = 1 ] &&
  grep -q '^loomfold: cannot connect to a display' "$tmp/window.err" ||
  fail "the installed program without a display: status $status, $(cat "$tmp/window.err")"
echo "installed $(basename "$deb"): --version, the batch merge and the start without a display are right"

echo "-- purged"
$sudo apt-get -o DPkg::Lock::Timeout=600 purge -y -q loomfold >"$tmp/apt.log" 2>&1 ||
  { cat "$tmp/apt.log" >&2; fail "apt-get purge loomfold failed"; }
installed=0
status=$(dpkg-query -W -f='${Status}' loomfold 2>/dev/null || true)
case $status in
  "" | *" not-installed") ;;
  *) fail "dpkg still holds loomfold after the purge: $status" ;;
esac
[ -z "$(dpkg -L loomfold 2>/dev/null)" ] || fail "dpkg -L still lists files of loomfold"
[ ! -e /usr/bin/loomfold ] || fail "/usr/bin/loomfold is still there after the purge"
# Every file the package brought is gone; folders stay where others share them.
left=$(while read -r path; do [ -e "$path" ] && [ ! -d "$path" ] && echo "$path"; done <"$tmp/files" || true)
[ -z "$left" ] || fail "the purge left files behind: $left"
while read -r path; do
  case $path in
    */loomfold) [ ! -d "$path" ] || fail "the purge left the folder $path behind" ;;
  esac
done <"$tmp/files"
echo "the release build, its package and the installed program are right; the purge left nothing"
