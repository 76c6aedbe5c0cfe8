#!/usr/bin/env bash
# Figures of the window under Xvfb on this machine: the time from starting
# velun-manager to its window being exposed and its resident memory once idle,
# each against a bare Qt window of the same shape (12 starts each, taken
# alternately, so both see the same load; medians and their ratios), and the
# CPU time it uses over 10 idle seconds.
# Both run on a session bus of their own where the accessibility bus can start
# but no assistive technology has asked for it (QT_LINUX_ACCESSIBILITY_ALWAYS_ON
# unset): what a desktop without a screen reader costs.
# Usage: window_figures.sh [path/to/velun-manager [path/to/bare-window]]
#        (default: both beside this script)
set -euo pipefail
if [ -z "${VELUN_FIGURES_ON_OWN_BUS:-}" ] && command -v dbus-run-session >/dev/null; then
  VELUN_FIGURES_ON_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY
program=${1:-$(dirname "$0")/velun-manager}
bare=${2:-$(dirname "$0")/bench-gui-bare-window}
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
[ -x "$bare" ] || { echo "no bare window at $bare" >&2; exit 2; }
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

# Starts a program (default: velun-manager) and returns once its window is
# exposed; sets app_pid and shown_ms (milliseconds from the start).
start_and_wait_until_shown() {
  local fifo="$work/out" line started which=${1:-$program}
  rm -f "$fifo"
  mkfifo "$fifo"
  started=$EPOCHREALTIME
  "$which" >"$fifo" 2>"$work/stderr" &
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

# A program that died after its window was shown is a zombie until waited for:
# its /proc entry is still there, without memory, and its CPU time no longer
# grows, so nothing measured since it was shown may be printed.
still_running() {
  local state
  state=$(awk '{ print $3 }' "/proc/$app_pid/stat" 2>/dev/null) || state=
  if [ -z "$state" ] || [ "$state" = Z ]; then
    echo "FAILED, no figures: the program ended by itself:" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
}

stop_program() {
  still_running
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Resident memory once the start-up work has settled, into idle_kib.
measure_idle_rss() {
  sleep 2
  still_running
  idle_kib=$(awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status")
}

# One start of each first, unmeasured, so neither pays for a cold disk cache.
for which in "$program" "$bare"; do start_and_wait_until_shown "$which"; stop_program; done
runs=12
times=()
bare_times=()
rss=()
bare_rss=()
for run in $(seq "$runs"); do
  start_and_wait_until_shown "$program"
  times+=("$shown_ms")
  measure_idle_rss
  rss+=("$idle_kib")
  stop_program
  start_and_wait_until_shown "$bare"
  bare_times+=("$shown_ms")
  measure_idle_rss
  bare_rss+=("$idle_kib")
  stop_program
  echo "start $run: velun-manager ${times[-1]} ms ${rss[-1]} KiB, bare window ${bare_times[-1]} ms ${bare_rss[-1]} KiB"
done
median_ms=$(median "${times[@]}")
bare_median_ms=$(median "${bare_times[@]}")
median_rss=$(median "${rss[@]}")
bare_median_rss=$(median "${bare_rss[@]}")

start_and_wait_until_shown
sleep 2  # let the start-up work settle before measuring idleness
still_running
ticks() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
before=$(ticks)
sleep 10
after=$(ticks)
still_running
hz=$(getconf CLK_TCK)
cpu_ms=$(( (after - before) * 1000 / hz ))
stop_program

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
echo
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "on a private session bus, no assistive technology running"
else
  echo "without a session bus (dbus-run-session is not installed)"
fi
echo "time to window shown (median of $runs starts): $median_ms ms; bare Qt window: $bare_median_ms ms;" \
  "ratio $(ratio "$median_ms" "$bare_median_ms") (goal 1.10)"
echo "resident memory when idle (VmRSS, median of $runs): $(mib "$median_rss") MiB;" \
  "bare Qt window: $(mib "$bare_median_rss") MiB; ratio $(ratio "$median_rss" "$bare_median_rss") (goal 1.25)"
echo "CPU time over 10 idle seconds: $cpu_ms ms (clock tick $((1000 / hz)) ms)"
