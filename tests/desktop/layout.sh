# shellcheck shell=bash
# Sourced by the install and package checks: what an installation holds,
# relative to its prefix, for the application id in $app_id and a build
# fortified or not ($fortified, ON or OFF), and the checks of its
# documentation.

# The package's Maintainer field and the changelog's trailer name the same.
maintainer="Loomfold developers <dev@loomfold.example>"

expected_layout() {
  printf '%s\n' \
    bin/loomfold \
    "share/applications/$app_id.desktop" \
    "share/metainfo/$app_id.metainfo.xml" \
    "share/icons/hicolor/scalable/apps/$app_id.svg" \
    "share/icons/hicolor/16x16/apps/$app_id.png" \
    "share/icons/hicolor/32x32/apps/$app_id.png" \
    "share/icons/hicolor/48x48/apps/$app_id.png" \
    "share/icons/hicolor/256x256/apps/$app_id.png" \
    share/doc/loomfold/copyright \
    share/doc/loomfold/changelog.gz \
    share/man/man1/loomfold.1.gz \
    share/man/zh_CN/man1/loomfold.1.gz \
    $([ "$fortified" = ON ] && echo share/lintian/overrides/loomfold) |
    LC_ALL=C sort
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Prints the lines of want that got lacks and the lines of got that want lacks.
compare_lists() {
  local want=$1 got=$2
  if ! diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") >&2; then
    fail "the file list differs from the expected one ('<' expected, '>' found)"
  fi
}

# Fails unless file is compressed as Debian compresses: gzip's best
# compression, without the source's name or time (gzip -9n).
check_gzip_9n() {
  local file=$1 header
  gzip -t "$file" || fail "$file is no valid gzip file"
  read -r -a header < <(od -An -tu1 -N10 "$file")
  [ "${header[0]} ${header[1]} ${header[2]}" = "31 139 8" ] || fail "$file is not deflate-compressed gzip"
  (( (header[3] & 8) == 0 )) || fail "$file carries its source's name (gzip without -n)"
  [ "${header[4]}${header[5]}${header[6]}${header[7]}" = 0000 ] ||
    fail "$file carries a time stamp (gzip without -n)"
  [ "${header[8]}" = 2 ] || fail "$file is not compressed with gzip -9"
}

# Checks the changelog and the manual pages under share (a prefix's share/
# folder) for the package version; work is an empty scratch folder.
check_docs() {
  local share=$1 version=$2 work=$3
  local changelog=$share/doc/loomfold/changelog.gz
  check_gzip_9n "$changelog"
  gzip -dc "$changelog" >"$work/changelog"
  changelog_field() { dpkg-parsechangelog -l "$work/changelog" -S "$1"; }
  [ "$(changelog_field Source)" = loomfold ] ||
    fail "the changelog is of '$(changelog_field Source)', not loomfold"
  [ "$(changelog_field Version)" = "$version" ] ||
    fail "the changelog's latest entry is '$(changelog_field Version)', not the package version $version"
  [ "$(changelog_field Distribution)" = unstable ] ||
    fail "the changelog's distribution is '$(changelog_field Distribution)'"
  [ "$(changelog_field Maintainer)" = "$maintainer" ] ||
    fail "the changelog's maintainer is '$(changelog_field Maintainer)', not '$maintainer'"
  date -d "$(changelog_field Date)" >/dev/null 2>&1 ||
    fail "the changelog's date '$(changelog_field Date)' is no date"

  # Each page with what it must tell: its options and the text encodings,
  # the settings file, the locale variables and code pages they give, the
  # exit status.
  local pages=(
    "man1/loomfold.1.gz|NAME|DESCRIPTION|OPTIONS|--merge|--output|--encoding=|utf-8|auto|文本编码|loomfold.conf|LC_ALL|LC_CTYPE|LANG|936|950|1252|EXIT STATUS"
    "zh_CN/man1/loomfold.1.gz|名称|描述|选项|--merge|--output|--encoding=|utf-8|auto|文本编码|loomfold.conf|LC_ALL|LC_CTYPE|LANG|936|950|1252|退出状态"
  )
  local entry page text wanted
  for entry in "${pages[@]}"; do
    IFS='|' read -r -a wanted <<<"$entry"
    page=$share/man/${wanted[0]}
    check_gzip_9n "$page"
    # As lintian reads a page: every warning of man and groff counts.
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/page" 2>"$work/warnings" ||
      { cat "$work/warnings" >&2; fail "man cannot render ${wanted[0]}"; }
    [ ! -s "$work/warnings" ] || { cat "$work/warnings" >&2; fail "man warns about ${wanted[0]}"; }
    head -1 "$work/page" | grep -q '^LOOMFOLD(1) ' || fail "${wanted[0]} is no page of loomfold(1)"
    tail -1 "$work/page" | grep -q "^Loomfold $version " ||
      fail "${wanted[0]} does not give the version $version: $(tail -1 "$work/page")"
    for text in "${wanted[@]:1}"; do
      grep -qF -- "$text" "$work/page" || fail "${wanted[0]} does not say '$text'"
    done
    LC_ALL=C.UTF-8 lexgrog "$page" | grep -q ': "loomfold - .' ||
      fail "${wanted[0]} has no NAME line for whatis"
  done
  gzip -dc "$share/man/zh_CN/man1/loomfold.1.gz" >"$work/zh_CN.1"
  grep -qP '\p{Han}{8}' "$work/zh_CN.1" || fail "the Chinese page holds no Chinese text"
}
