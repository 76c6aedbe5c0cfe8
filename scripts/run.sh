#!/usr/bin/env bash
# Builds the program and starts the window: the README's run command.
set -euo pipefail
cd "$(dirname "$0")/.."
# Without a display the window cannot open: say so before minutes of apt and build.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "VELUN Manager needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set); on a server without one, use the velun command instead." >&2
  exit 1
fi
scripts/deps.sh build
build_dir=${VELUN_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUN_BUILD_TESTS=OFF
cmake --build "$build_dir" --parallel "$(nproc)" --target velun-manager
exec "$build_dir/bin/velun-manager" "$@"
