#!/usr/bin/env bash
# The Swarm road on a real engine, through the built `velun`: the private
# engine made a one-node swarm, then install --swarm -> status -> stop -> start
# -> update (a new image tag rolling over) -> remove, with `docker stack ls` and
# `docker service ls` checked after each step. The same steps of the Compose
# road run first on the same engine, so that each step's wall time can be set
# against its Compose counterpart.
#
# With --over-ssh the manager is reached as an operator reaches one elsewhere:
# sshd on a loopback port in front of the engine, a test user whose docker
# reaches it, and DOCKER_HOST=ssh://velun-ssh@127.0.0.1:PORT for install,
# status and remove.
#
#   swarm-road.sh [--over-ssh] VELUN FAKE_GITHUB
# Run it through tests/support/with-private-hosts.sh. Exits 77 (skipped, with
# the reason) where the engine, the swarm or sshd cannot start.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# A Swarm manager listens on the network it runs in (2377 for the managers,
# 7946 for gossip): in a network namespace of the road's own, with only its
# loopback, it never meets another road's or another run's manager.
if [ "${VELUN_SWARM_ROAD_NETWORK:-}" != own ] && unshare --net true 2>/dev/null; then
  VELUN_SWARM_ROAD_NETWORK=own exec unshare --net -- "$0" "$@"
fi
if [ "${VELUN_SWARM_ROAD_NETWORK:-}" = own ]; then ip link set lo up; fi
over_ssh=false
if [ "${1:-}" = --over-ssh ]; then
  over_ssh=true
  shift
fi
velun_bin=$1
fake_github_bin=$2

# shellcheck source=tests/e2e/road-start.sh
source "$here/road-start.sh"
# shellcheck source=tests/e2e/swarm-checks.sh
source "$here/swarm-checks.sh"
# shellcheck source=tests/e2e/loopback-sshd.sh
source "$here/loopback-sshd.sh"
image_v2="velun-e2e-busybox:v2"
stack=velun
service=velun_platform

use_debian_docker_client
timed "engine start" start_private_engine
install_compose_shim "$here/compose-plugin-shim.sh"
timed "image import and probe run" import_busybox_image "$image"
docker tag "$image" "$image_v2"
timed "swarm init" start_single_node_swarm
if $over_ssh; then timed "sshd start" start_loopback_sshd "${DOCKER_HOST#unix://}"; fi

published="$E2E_ROOT/published"
serve_deployment "$fake_github_bin" "$here/deployment" "$published"
use_private_home
velun=("$velun_bin" --yes)
declare -A compose_ms swarm_ms

if $over_ssh; then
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
  expect_output_line "velun status over ssh" "^platform +1/1 +[^ ]+ +$service\.1 +$image +running"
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
  exit 0
fi

# Publishes the deployment with the platform's service on another image.
publish_image() {
  sed -i "s|image: .*|image: $1|" "$published/compose.yaml"
  republish_deployment
}

# --- The Compose road on the same engine, for the figures ----------------------
run_step "compose install" 0 "${velun[@]}" --base-url "$base_domain" --ip "$ip_address" install
compose_ms[install]=$last_step_ms
expect_running 1
run_step "compose status" 0 "${velun[@]}" status
compose_ms[status]=$last_step_ms
run_step "compose stop" 0 "${velun[@]}" stop
compose_ms[stop]=$last_step_ms
expect_running 0
run_step "compose start" 0 "${velun[@]}" start
compose_ms[start]=$last_step_ms
expect_running 1
publish_image "$image_v2"
run_step "compose update" 0 "${velun[@]}" update --force
compose_ms[update]=$last_step_ms
expect_running 1
run_step "compose remove" 0 "${velun[@]}" remove
compose_ms[remove]=$last_step_ms
expect_no_containers
expect_volumes absent
expect_no_stack

# --- The Swarm road -------------------------------------------------------------
publish_image "$image"
rm -rf "$work_dir"

# A worker-less engine that is no manager is refused before anything is written.
docker swarm leave --force >/dev/null
run_step "swarm install (no manager)" 1 "${velun[@]}" --base-url "$base_domain" --ip "$ip_address" install --swarm
expect_output "swarm install (no manager)" "This Docker engine is not a Swarm manager. Run 'docker swarm init' on it, or point DOCKER_HOST at a manager."
expect_absent "$work_dir/.velun-config.json"
start_single_node_swarm

run_step "swarm install" 0 "${velun[@]}" --base-url "$base_domain" --ip "$ip_address" install --swarm
swarm_ms[install]=$last_step_ms
expect_stack 1
expect_service "$service" 1/1 "$image"
expect_running_compose_none
expect_volumes present
expect_installed_files
expect_record docker_context swarm
expect_hosts_block "$ip_address" "$base_domain"
expect_output "swarm install" "Installation Complete"

run_step "swarm status" 0 "${velun[@]}" status
swarm_ms[status]=$last_step_ms
expect_output "swarm status" "Docker engine: $DOCKER_HOST"
expect_output_line "swarm status" "^platform +1/1 +[^ ]+ +$service\.1 +$image +running"
run_step "swarm status --json" 0 "${velun[@]}" status --json
expect_output "swarm status --json" '"replicas":"1/1","node":"'
expect_stack 1
expect_service "$service" 1/1 "$image"

run_step "swarm stop" 0 "${velun[@]}" stop
swarm_ms[stop]=$last_step_ms
expect_no_stack
expect_no_services
expect_volumes present
expect_installed_files

run_step "swarm start" 0 "${velun[@]}" start
swarm_ms[start]=$last_step_ms
expect_stack 1
expect_service "$service" 1/1 "$image"

echo "OPERATOR_SETTING=kept-by-update" >>"$install_dir/.env"
publish_image "$image_v2"
run_step "swarm update" 0 "${velun[@]}" update --force
swarm_ms[update]=$last_step_ms
update_converged_ms=$last_step_ms
expect_stack 1
expect_service "$service" 1/1 "$image_v2"
expect_update_state "$service" completed
expect_contains "$install_dir/.env" "OPERATOR_SETTING=kept-by-update"
expect_contains "$backup_dir/compose.yaml" "image: $image"
expect_record docker_context swarm

run_step "swarm remove" 0 "${velun[@]}" remove
swarm_ms[remove]=$last_step_ms
expect_no_stack
expect_no_services
expect_volumes absent
expect_absent "$install_dir"
expect_no_hosts_block
expect_output "swarm remove" "other nodes keep theirs"

{
  echo "Wall time of each step:"
  printf '  %s\n' "${figures[@]}"
  echo "Swarm road against the Compose road, same engine, same run:"
  printf '  %-8s %10s %10s\n' step compose swarm
  for step in install status stop start update remove; do
    printf '  %-8s %7d ms %7d ms\n' "$step" "${compose_ms[$step]}" "${swarm_ms[$step]}"
  done
  echo "velun update to all services converged (new image running 1/1, UpdateStatus completed): ${update_converged_ms} ms"
} | tee ${VELUN_E2E_FIGURES:+"$VELUN_E2E_FIGURES"}
echo "PASSED: the Swarm road on a real Docker engine"
