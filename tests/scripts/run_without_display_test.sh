#!/usr/bin/env bash
# Without a display run.sh says so at once, before installing or building anything.
set -euo pipefail
run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
env -u DISPLAY -u WAYLAND_DISPLAY VELUN_BUILD_DIR="$work/build" timeout 30 "$run" >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || { echo "run.sh gave status $status, not 1:" >&2; cat "$work/out" >&2; exit 1; }
grep -q 'needs a graphical display' "$work/out" || { echo "no word about the display:" >&2; cat "$work/out" >&2; exit 1; }
[ ! -e "$work/build" ] || { echo "run.sh configured a build before saying there is no display" >&2; exit 1; }
[ "$(wc -l <"$work/out")" -eq 1 ] || { echo "run.sh did more than refuse:" >&2; cat "$work/out" >&2; exit 1; }
echo "run.sh refuses at once without a display"
