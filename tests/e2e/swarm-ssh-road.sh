#!/usr/bin/env bash
# The Swarm road through a remote manager: the private engine made a one-node
# swarm behind sshd on a loopback port, and `velun install --swarm` and
# `velun status` with DOCKER_HOST=ssh://velun-ssh@127.0.0.1:PORT, as an
# operator reaches a manager elsewhere. The engine is checked directly after
# each step; the stack is removed through the same road.
#
#   swarm-ssh-road.sh VELUN FAKE_GITHUB
# Run it through tests/support/with-private-hosts.sh. Exits 77 (skipped, with
# the reason) where the engine, the swarm or sshd cannot start.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
velun_bin=$1
fake_github_bin=$2

image="velun-e2e-busybox:local"
base_domain=e2e.velun.test
ip_address=127.0.0.2
project_filter=label=com.docker.compose.project=velun
volumes=(velun_clamav_db velun_minio_data velun_postgres_data)
stack=velun
service=velun_platform

if [ -n "${VELUN_E2E_FIGURES:-}" ]; then rm -f "$VELUN_E2E_FIGURES"; fi

E2E_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/velun-e2e-ssh.XXXXXX")
# shellcheck source=tests/e2e/private-engine.sh
source "$here/private-engine.sh"
# shellcheck source=tests/e2e/road-checks.sh
source "$here/road-checks.sh"
# shellcheck source=tests/e2e/swarm-checks.sh
source "$here/swarm-checks.sh"
# shellcheck source=tests/e2e/loopback-sshd.sh
source "$here/loopback-sshd.sh"

fake_github_pid=
cleanup() {
  set +e
  if [ -n "$fake_github_pid" ]; then kill "$fake_github_pid" 2>/dev/null || true; fi
  stop_loopback_sshd
  stop_private_engine
  rm -rf "$E2E_ROOT"
}
trap cleanup EXIT
require_private_hosts swarm-ssh-road.sh

use_debian_docker_client
timed "engine start" start_private_engine
install_compose_shim "$here/compose-plugin-shim.sh"
timed "image import and probe run" import_busybox_image "$image"
timed "swarm init" start_single_node_swarm
timed "sshd start" start_loopback_sshd "${DOCKER_HOST#unix://}"

published="$E2E_ROOT/published"
serve_deployment "$fake_github_bin" "$here/deployment" "$published"
use_private_home
remote="ssh://$ssh_user@127.0.0.1:$ssh_port"
velun=(env DOCKER_HOST="$remote" "$velun_bin" --yes)

# The road works only if docker itself reaches the engine through sshd.
run_step "docker info over ssh" 0 env DOCKER_HOST="$remote" docker info --format '{{.Swarm.LocalNodeState}}'
expect_output "docker info over ssh" "active"

run_step "velun install --swarm over ssh" 0 "${velun[@]}" --base-url "$base_domain" --ip "$ip_address" install --swarm
expect_stack 1
expect_service "$service" 1/1 "$image"
expect_record docker_context swarm
expect_hosts_block "$ip_address" "$base_domain"
expect_output "velun install --swarm over ssh" "Checking the Swarm manager (engine: $remote)..."

run_step "velun status over ssh" 0 "${velun[@]}" status
expect_output "velun status over ssh" "Docker engine: $remote"
expect_output_line "velun status over ssh" "^$service +1/1 +$image +[^ ]+ +Running"
expect_stack 1

run_step "velun remove over ssh" 0 "${velun[@]}" remove
expect_no_stack
expect_no_services
expect_volumes absent
expect_no_hosts_block

{
  echo "Wall time of each step through the remote manager:"
  printf '  %s\n' "${figures[@]}"
} | tee ${VELUN_E2E_FIGURES:+"$VELUN_E2E_FIGURES"}
echo "PASSED: the Swarm road through a manager reached over SSH"
