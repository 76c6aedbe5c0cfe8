#!/usr/bin/env bash
# Figures of the window under Xvfb on this machine: the time from starting
# velun-manager to its window being exposed (median of 10 starts), its resident
# memory when idle, and the CPU time it uses over 10 idle seconds.
# Usage: window_figures.sh [path/to/velun-manager]   (default: beside this script)
set -euo pipefail
program=${1:-$(dirname "$0")/velun-manager}
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is needed (apt-get install xvfb)" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export DISPLAY=":$display" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" VELUN_REPORT_SHOWN=1
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

# Starts the program and returns once its window is exposed; sets app_pid and
# shown_ms (milliseconds from the start).
start_and_wait_until_shown() {
  local fifo="$work/out" line started
  rm -f "$fifo"
  mkfifo "$fifo"
  started=$EPOCHREALTIME
  "$program" >"$fifo" 2>"$work/stderr" &
  app_pid=$!
  exec 3<"$fifo"
  while read -r -t 30 line <&3; do
    if [ "$line" = VELUN_WINDOW_SHOWN ]; then
      shown_ms=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
      exec 3<&-
      return 0
    fi
  done
  echo "the window was not shown within 30 s:" >&2
  cat "$work/stderr" >&2
  exit 1
}

stop_program() {
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

times=()
for run in $(seq 10); do
  start_and_wait_until_shown
  times+=("$shown_ms")
  echo "start $run: $shown_ms ms"
  stop_program
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')

start_and_wait_until_shown
sleep 2  # let the start-up work settle before measuring idleness
rss_kib=$(awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status")
ticks() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
before=$(ticks)
sleep 10
after=$(ticks)
hz=$(getconf CLK_TCK)
cpu_ms=$(( (after - before) * 1000 / hz ))
stop_program

echo
echo "time to window shown (median of 10 starts): $median ms"
echo "resident memory when idle (VmRSS): $rss_kib KiB ($((rss_kib / 1024)) MiB)"
echo "CPU time over 10 idle seconds: $cpu_ms ms (clock tick $((1000 / hz)) ms)"
