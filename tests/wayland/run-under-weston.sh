#!/usr/bin/env bash
# Runs a command as a client of a private headless Weston compositor, on Qt's
# wayland platform, and exits with the command's status (77, a skip, when
# Weston or Qt's wayland plugin is missing). The client's Wayland protocol
# log (WAYLAND_DEBUG) goes to the file named by LOOMFOLD_WAYLAND_LOG, which
# the command may read while it runs; its other standard error is passed on.
# Headless Weston has no seat. With --input it runs on a private X server
# instead (its x11 backend, in one window at the screen's corner), whose
# pointer xdotool drives on the display named by LOOMFOLD_INPUT_DISPLAY.
#   run-under-weston.sh [--size WxH] [--input] command [args...]
set -euo pipefail
# shellcheck source=SCRIPTDIR/../support/scratch.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"

size=1280x1024
input=false
unset LOOMFOLD_INPUT_DISPLAY
while [ $# -gt 0 ]; do
  case $1 in
    --size) size=$2; shift 2 ;;
    --input) input=true; shift ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--size WxH] [--input] command [args...]" >&2; exit 2; }
command -v weston >/dev/null || { echo "$0: weston is not installed" >&2; exit 77; }
if $input; then
  for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 77; }
  done
fi
qtpaths=$(command -v qtpaths6 || echo /usr/lib/qt6/bin/qtpaths6)
plugins=$("$qtpaths" --plugin-dir 2>/dev/null || true)
if [ -z "$plugins" ] || ! ls "$plugins"/platforms/libqwayland-*.so >/dev/null 2>&1; then
  echo "$0: Qt's wayland platform plugin (qt6-wayland) is not installed" >&2
  exit 77
fi

# The compositor's socket lives in a private runtime folder, so that tests
# running side by side never meet.
scratch_begin

backend=(--backend=headless-backend.so)
if $input; then
  # No window manager: Weston's window stays at the screen's corner, so
  # that the screen's coordinates are the output's.
  scratch_start_xvfb "$size"
  LOOMFOLD_INPUT_DISPLAY=$xvfb_display
  export LOOMFOLD_INPUT_DISPLAY
  backend=(--backend=x11-backend.so --use-pixman)
fi

# No panel: a maximized window then covers the whole output.
cat >"$work/weston.ini" <<INI
[core]
idle-time=0
[shell]
panel-position=none
locking=false
INI

socket=loomfold-weston
HOME=$work XDG_RUNTIME_DIR=$work DISPLAY=${LOOMFOLD_INPUT_DISPLAY:-} weston "${backend[@]}" --socket="$socket" --idle-time=0 \
  --width="${size%x*}" --height="${size#*x}" --config="$work/weston.ini" \
  --log="$work/weston.log" </dev/null >/dev/null 2>&1 &
weston_pid=$!
scratch_track "$weston_pid"
for _ in $(seq 100); do
  [ -S "$work/$socket" ] && [ -e "$work/$socket.lock" ] && break
  kill -0 "$weston_pid" 2>/dev/null || { cat "$work/weston.log" >&2; exit 1; }
  sleep 0.1
done
[ -S "$work/$socket" ] || { echo "$0: weston did not start" >&2; cat "$work/weston.log" >&2; exit 1; }

export XDG_RUNTIME_DIR=$work
export WAYLAND_DISPLAY=$socket
export QT_QPA_PLATFORM=wayland
unset DISPLAY
export LOOMFOLD_WAYLAND_LOG=$work/client.log
# Whatever the command's dialogs remember stays in the private folder.
mkdir -m 0700 "$work/home"
export HOME=$work/home
if ! $input; then
  # Without a seat, Qt 6.4's Wayland text input dereferences the missing
  # input device as soon as a focused line edit draws its cursor: no input
  # method there.
  export QT_IM_MODULE=none
fi

set +e
WAYLAND_DEBUG=client "$@" 2>"$LOOMFOLD_WAYLAND_LOG"
status=$?
set -e
# Everything but the protocol lines ("[1234.567]  -> wl_surface@3.commit()").
grep -Ev '^\[ *[0-9]+\.[0-9]+\] ' "$LOOMFOLD_WAYLAND_LOG" >&2 || true
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
  echo "--- weston's log" >&2
  tail -n 20 "$work/weston.log" >&2 || true
fi
exit $status
