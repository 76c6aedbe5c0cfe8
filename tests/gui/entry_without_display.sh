#!/usr/bin/env bash
# Runs the built velun-manager where no window can be opened and checks that it
# answers --version and --help, and otherwise says so in one sentence and exits
# 1 instead of aborting inside Qt; any other failure to open the window gives
# Qt's own reason under a line of ours.
set -uo pipefail
program=$1
sentence='VELUN Manager needs a graphical display'
failures=0

check() {  # check NAME EXPECTED_STATUS EXPECTED_TEXT ENV... -- ARGS...
  local name=$1 expected_status=$2 expected_text=$3
  shift 3
  local environment=()
  while [ "$1" != -- ]; do environment+=("$1"); shift; done
  shift
  local output status
  output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${environment[@]}" "$program" "$@" 2>&1)
  status=$?
  if [ "$status" != "$expected_status" ] || [[ "$output" != *"$expected_text"* ]]; then
    echo "FAIL: $name: status $status, output:"; echo "$output"; failures=$((failures + 1))
  elif [ "$expected_text" = "$sentence" ] && [ "$(printf '%s\n' "$output" | wc -l)" != 1 ]; then
    echo "FAIL: $name: more than one line:"; echo "$output"; failures=$((failures + 1))
  else
    echo "PASS: $name"
  fi
}

check "--version without a display" 0 "velun-manager (VELUN Manager) 1.0.0" -- --version
check "-V without a display" 0 "velun-manager (VELUN Manager) 1.0.0" -- -V
# An option neither Qt nor the program knows: the usage, not a window.
check "unknown option" 2 "velun-manager: unknown option '--bogus'"$'\n''Usage: velun-manager' QT_QPA_PLATFORM=offscreen -- --bogus
check "--help without a display" 0 "Usage: velun-manager" -- --help
check "no display named" 1 "$sentence" -- 
check "xcb chosen without DISPLAY" 1 "$sentence" QT_QPA_PLATFORM=xcb --
# A display that is named but has no server behind it (no X server uses :63).
check "display cannot be reached" 1 "$sentence" DISPLAY=:63 XAUTHORITY=/nonexistent --
# A window that fails for another reason than the display is not blamed on the
# display: Qt's own reason follows a line of ours.
check "platform plugin missing" 1 "could not open its window:"$'\n''Could not find the Qt platform plugin "no-such-platform"' \
  QT_QPA_PLATFORM=no-such-platform --
exit $((failures > 0))
