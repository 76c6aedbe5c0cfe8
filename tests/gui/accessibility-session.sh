# shellcheck shell=bash
# Sourced by the accessibility roads: a display of their own, and the driver
# (accessibility_road.py) run as the operator on a session bus of its own, where
# at-spi2-core's registry starts when the driver asks for it. start_display sets
# $xvfb_pid; the caller's cleanup calls stop_display.

a11y_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
xvfb_pid=

# A missing tool is a failure, not a skip: `scripts/deps.sh test` installs them all.
require_session_tools() {
  local tool
  for tool in Xvfb dbus-run-session setpriv /usr/libexec/at-spi-bus-launcher /usr/bin/python3; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh test installs it)"
  done
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "python3-pyatspi is missing (scripts/deps.sh test installs it)"
}

# start_display LOG: an Xvfb on the first free display number; sets $display.
start_display() {
  display=80
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -ac -screen 0 1280x800x24 -nolisten tcp >"$1" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
  [ -e "/tmp/.X11-unix/X$display" ] || fail "Xvfb did not start: $(cat "$1")"
}

stop_display() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null; fi
  xvfb_pid=
}

# stage_for_operator WORK PROGRAM: copies of the window (with the download
# module and the hosts helper beside it, as in the build tree) and of the
# driver in WORK, which the operator owns; sets $program to the copy. The
# checkout may sit in a folder only its owner can enter (Debian makes home
# folders 0700), and the road's operator is another user.
stage_for_operator() {
  local work=$1 built=$2 tree dir
  tree=$(cd "$(dirname "$built")/.." && pwd)
  mkdir -p "$work/app/bin"
  cp "$built" "$work/app/bin/"
  for dir in lib libexec; do
    if [ -d "$tree/$dir/velun-manager" ]; then
      mkdir -p "$work/app/$dir"
      cp -R "$tree/$dir/velun-manager" "$work/app/$dir/"
    fi
  done
  cp "$a11y_dir/accessibility_road.py" "$work/app/"
  program="$work/app/bin/${built##*/}"
}

# run_road UID GID HOME RUNTIME_DIR DRIVER_ARGUMENTS...: the driver as that
# user, with nothing of this shell's environment; returns its status.
run_road() {
  local uid=$1 gid=$2 home=$3 runtime=$4 run_dir
  shift 4
  run_dir=$(cd "$(dirname "$program")/.." && pwd)
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$runtime" DISPLAY=":$display" LANG=C.UTF-8 \
    setpriv --reuid="$uid" --regid="$gid" --clear-groups \
    dbus-run-session -- /usr/bin/python3 "$run_dir/accessibility_road.py" "$@"
}
