#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, as `cmake --install` does
# for a user, and checks that a desktop finds a valid application there and
# that its manual pages and changelog are in order.
# Usage: check_install.sh <build dir> <application id> <package version> <fortified>
# fortified: ON or OFF, whether the build carries _FORTIFY_SOURCE
# (cmake/LoomfoldHardening.cmake), and with it lintian's override.
set -euo pipefail
build=$1 app_id=$2 version=$3 fortified=$4
here=$(dirname "$0")
source "$here/layout.sh"
export LC_ALL=C.UTF-8

for tool in desktop-file-validate appstreamcli file man lexgrog gzip dpkg-parsechangelog; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/usr
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" ||
  { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }

compare_lists "$(expected_layout)" "$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)"

[ -x "$prefix/bin/loomfold" ] || fail "bin/loomfold is not executable"
file -b "$prefix/bin/loomfold" | grep -q '^ELF' || fail "bin/loomfold is not a program"

desktop=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $app_id.desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $app_id.metainfo.xml"
# The component, its desktop file and its icon seen together, as a software centre sees them.
appstreamcli validate-tree --no-net "$prefix/.." || fail "appstreamcli rejects the installed tree"

# A key of the main group, or of the group named by a second argument.
key() { sed -n "/^\[${2:-Desktop Entry}\]/,/^\[/s/^$1=//p" "$desktop"; }
[ "$(key Name)" = Loomfold ] || fail "Name is '$(key Name)', not Loomfold"
key 'Name\[zh_CN\]' | grep -qP '\p{Han}' || fail "Name[zh_CN] holds no Chinese"
key 'Comment\[zh_CN\]' | grep -qP '\p{Han}' || fail "Comment[zh_CN] holds no Chinese"
[ -n "$(key Comment)" ] || fail "Comment is missing"
[ "$(key Exec)" = "loomfold %f" ] || fail "Exec is '$(key Exec)', not 'loomfold %f'"
case ";$(key MimeType)" in *";inode/directory;"*) ;; *) fail "MimeType lacks inode/directory";; esac
[ "$(key Actions)" = "utf8;auto;" ] || fail "Actions are '$(key Actions)', not utf8;auto;"
[ "$(key Exec 'Desktop Action utf8')" = "loomfold --encoding=utf-8 %f" ] ||
  fail "the UTF-8 action runs '$(key Exec 'Desktop Action utf8')'"
[ "$(key Exec 'Desktop Action auto')" = "loomfold --encoding=auto %f" ] ||
  fail "the detecting action runs '$(key Exec 'Desktop Action auto')'"
key 'Name\[zh_CN\]' 'Desktop Action auto' | grep -q '自动识别' || fail "the detecting action is not named 自动识别"
[ "$(key Icon)" = "$app_id" ] || fail "Icon is '$(key Icon)', not $app_id"
[ "$(key StartupWMClass)" = Loomfold ] || fail "StartupWMClass is not Loomfold, the class of the program's windows"
[ "$(key Terminal)" = false ] || fail "Terminal is not false"
[ "$(key Type)" = Application ] || fail "Type is not Application"
case ";$(key Categories)" in *";Utility;"*) ;; *) fail "Categories lack Utility";; esac
case ";$(key Categories)" in *";TextTools;"*) ;; *) fail "Categories lack TextTools";; esac

grep -q "<id>$app_id</id>" "$metainfo" || fail "the component id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the component does not launch $app_id.desktop"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
  fail "the project licence is not GPL-3.0-or-later"
grep -qE '<url type="bugtracker">https?://[^<]+</url>' "$metainfo" || fail "the metadata names no bug tracker"
# The web links carry the version to the maker's site, as a check for the
# latest version does: OARS calls that mild sharing of information.
grep -q '<content_rating type="oars-1.1">' "$metainfo" || fail "the metadata has no OARS 1.1 content rating"
grep -q '<content_attribute id="social-info">mild</content_attribute>' "$metainfo" ||
  fail "the content rating does not tell that the links send the version"

for size in 16 32 48 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  file -b "$png" | grep -q "^PNG image data, $size x $size," ||
    fail "the ${size}x${size} icon is $(file -b "$png")"
done
file -b "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" | grep -q SVG ||
  fail "the scalable icon is no SVG"

grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata's release is not $version"

mkdir "$tmp/docs"
check_docs "$prefix/share" "$version" "$tmp/docs"

echo "install layout, desktop file, AppStream metadata, manual pages and changelog are valid"
