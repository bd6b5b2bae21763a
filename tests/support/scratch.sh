# shellcheck shell=bash
# Sourced by the test runners: a private scratch folder ($work) and the
# servers started for the command, all gone when the runner exits.
#   scratch_begin           makes $work and sets the exit trap
#   scratch_track PID       stops PID on exit (the last tracked stops first)
#   scratch_start_xvfb WxH  starts Xvfb and sets xvfb_display (":N")

scratch_pids=()

scratch_begin() {
  work=$(mktemp -d)
  chmod 0700 "$work"
  trap scratch_cleanup EXIT
}

scratch_track() { scratch_pids+=("$1"); }

# shellcheck disable=SC2317  # run by the trap
scratch_cleanup() {
  local i pid
  for ((i = ${#scratch_pids[@]} - 1; i >= 0; i--)); do
    pid=${scratch_pids[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

# -displayfd picks a free display and tells it once the server takes clients,
# so that tests running side by side never race for one.
scratch_start_xvfb() {
  local pid
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pid=$!
  scratch_track "$pid"
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.1
  done
  [ -s "$work/display" ] || { echo "$0: Xvfb did not start" >&2; exit 1; }
  # shellcheck disable=SC2034  # read by the runner
  xvfb_display=":$(head -n1 "$work/display")"
}
