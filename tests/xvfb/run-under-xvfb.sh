#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) with the Openbox window manager,
# on the first free display from :90 on, and exits with the command's status.
#   run-under-xvfb.sh [--size WxH] command [args...]
set -euo pipefail

size=1280x1024
if [ "${1:-}" = "--size" ]; then size=$2; shift 2; fi
if [ $# -eq 0 ]; then echo "usage: $0 [--size WxH] command [args...]" >&2; exit 2; fi
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 77; }
done

display=""
for n in $(seq 90 190); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "$0: no free X display" >&2; exit 1; }

workdir=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$workdir"
  return 0
}
trap cleanup EXIT

# -displayfd tells when the server is ready to take clients.
Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp -displayfd 3 3>"$workdir/ready" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$workdir/ready" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$workdir/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$workdir/ready" ] || { echo "$0: Xvfb did not start" >&2; exit 1; }

export DISPLAY=$display
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
HOME=$workdir openbox --sm-disable >"$workdir/openbox.log" 2>&1 &
wm_pid=$!
# Openbox owns the WM_S0 selection once it manages the screen.
for _ in $(seq 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then break; fi
  sleep 0.1
done

set +e
"$@"
status=$?
set -e
exit $status
