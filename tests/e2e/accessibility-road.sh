#!/usr/bin/env bash
# The operator's road through the desktop's accessibility bus
# (tests/gui/accessibility_road.py, by role and name as a screen reader finds
# the controls) once more, on a real Docker engine: install, the container
# table, stop, start and remove in the built velun-manager, with the engine,
# the files and the private /etc/hosts checked after each step.
#
#   with-private-hosts.sh accessibility-road.sh VELUN_MANAGER FAKE_GITHUB
#
# The operator is not root (nobody): the engine's socket is theirs for the
# test, and the only programs on their PATH are the Docker client, the Compose
# stand-in and what that runs, so the install asks "Admin Privileges Required"
# and writes the hosts block into the private copy of /etc they own.
# VELUN_A11Y_TREE names a file for the tree of accessible names the road saw.
# Exits 77 (skipped, with the reason) where no engine can start.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=$1
fake_github_bin=$2

# shellcheck source=tests/e2e/road-start.sh
source "$here/road-start.sh"
# shellcheck source=tests/gui/accessibility-session.sh
source "$here/../gui/accessibility-session.sh"
trap 'stop_display; cleanup' EXIT
require_session_tools
[ -x "$program" ] || fail "no program at $program"

# --- The engine, the image, Compose and a fake GitHub --------------------------
use_debian_docker_client
start_private_engine
install_compose_shim "$here/compose-plugin-shim.sh"
import_busybox_image "$image"
docker compose version >/dev/null || fail "the Compose plugin shim does not answer 'docker compose version'"
serve_deployment "$fake_github_bin" "$here/deployment" "$E2E_ROOT/published"

# --- The operator and what they may reach ----------------------------------------
operator_uid=$(id -u nobody)
operator_gid=$(id -g nobody)
work="$E2E_ROOT/operator"
mkdir -p "$work/home" "$work/runtime" "$work/tools"
for tool in bash sh env cat mktemp rm sleep true false docker-compose python3; do
  ln -s "$(command -v "$tool")" "$work/tools/$tool"
done
stage_for_operator "$work" "$program"
chmod 711 "$E2E_ROOT" "$E2E_ROOT/engine"
chown "$operator_uid" "$E2E_ROOT/engine/docker.sock"
chmod -R a+rX "$DOCKER_CONFIG" "$E2E_ROOT/bin"
chown "$operator_uid:$operator_gid" "$VELUN_PRIVATE_ETC" "$VELUN_PRIVATE_HOSTS"
chown -R "$operator_uid:$operator_gid" "$work"
chmod 700 "$work/runtime"

app_environment=(
  "PATH=$E2E_ROOT/bin:$work/tools"
  "DOCKER_HOST=$DOCKER_HOST"
  "DOCKER_CONFIG=$DOCKER_CONFIG"
  "no_proxy=$no_proxy"
  "NO_PROXY=$NO_PROXY"
)
while IFS= read -r assignment; do app_environment+=("$assignment"); done < <(grep '^VELUN_GITHUB_' "$E2E_ROOT/fake-github.out")

# --- The road ----------------------------------------------------------------------
start_display "$work/xvfb.log"
status=0
run_road "$operator_uid" "$operator_gid" "$work/home" "$work/runtime" \
  --program "$program" --work-dir "$work/home/road" --real-engine --hosts /etc/hosts \
  --tree "$work/tree.txt" "${app_environment[@]}" || status=$?
if [ -n "${VELUN_A11Y_TREE:-}" ] && [ -f "$work/tree.txt" ]; then cp "$work/tree.txt" "$VELUN_A11Y_TREE"; fi
[ "$status" -eq 0 ] || fail "the accessibility road on the real engine"
echo "PASSED: the accessibility road on a real Docker engine"
