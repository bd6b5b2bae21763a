# Sourced by the install and package checks: what an installation holds,
# relative to its prefix, for the application id in $app_id.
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
    share/doc/loomfold/copyright |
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
