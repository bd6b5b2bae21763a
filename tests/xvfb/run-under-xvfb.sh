#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) with the Openbox window manager
# and exits with the command's status (77, a skip, when a tool is missing).
#   run-under-xvfb.sh [--size WxH] command [args...]
set -euo pipefail
# shellcheck source=SCRIPTDIR/../support/scratch.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"

size=1280x1024
if [ "${1:-}" = "--size" ]; then size=$2; shift 2; fi
[ $# -gt 0 ] || { echo "usage: $0 [--size WxH] command [args...]" >&2; exit 2; }
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 77; }
done

scratch_begin
scratch_start_xvfb "$size"
export DISPLAY=$xvfb_display
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

HOME=$work openbox --sm-disable >"$work/openbox.log" 2>&1 &
scratch_track $!
# Openbox sets the root's _NET_SUPPORTING_WM_CHECK once it manages the screen.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

set +e
"$@"
status=$?
set -e
exit $status
