#!/usr/bin/env bash
# The operator's whole road on a real Docker engine, through the built programs:
# install -> status -> stop -> start -> update -> remove with `velun`, then an
# install through the window; after each step the engine, the files and the
# hosts file are checked. Prints the wall time of every step and how much
# `velun start` costs over a plain `docker compose up -d` of the same files.
#
#   road.sh VELUN FAKE_GITHUB [WINDOW_INSTALL]
# Run it through tests/support/with-private-hosts.sh: /etc/hosts must be a
# private copy. Exits 77 (skipped, with the reason) where no engine can start.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
velun_bin=$1
fake_github_bin=$2
window_install_bin=${3:-}

# shellcheck source=tests/e2e/road-start.sh
source "$here/road-start.sh"

# --- The engine, the image, Compose and a fake GitHub --------------------------
use_debian_docker_client
timed "engine start" start_private_engine
install_compose_shim "$here/compose-plugin-shim.sh"
timed "image import and probe run" import_busybox_image "$image"
docker compose version >/dev/null || fail "the Compose plugin shim does not answer 'docker compose version'"

published="$E2E_ROOT/published"
serve_deployment "$fake_github_bin" "$here/deployment" "$published"
use_private_home
velun=("$velun_bin" --yes)

# --- install --------------------------------------------------------------------
run_step "velun install" 0 "${velun[@]}" --base-url "$base_domain" --ip "$ip_address" install
expect_running 1
expect_volumes present
expect_installed_files
expect_record install_dir "$install_dir"
expect_record version latest
expect_record docker_context native
expect_record base_url "$base_domain"
expect_hosts_block "$ip_address" "$base_domain"
expect_output "velun install" "Installation Complete"

# --- status ---------------------------------------------------------------------
run_step "velun status" 0 "${velun[@]}" status
expect_output "velun status" "Installation Directory: $install_dir"
expect_output "velun status" "IP Address: $ip_address"
# The platform's container as a row of the status table, running.
expect_output_line "velun status" "^platform +[^ ]+ +$image +running +"
run_step "velun status --json" 0 "${velun[@]}" status --json
expect_status_json_agrees "velun status --json"
expect_installed_files
expect_hosts_block "$ip_address" "$base_domain"

# --- stop and start ---------------------------------------------------------------
run_step "velun stop" 0 "${velun[@]}" stop
expect_running 0
run_step "velun status (stopped)" 0 "${velun[@]}" status --json
expect_status_json_agrees "velun status (stopped)"
expect_volumes present
expect_installed_files
expect_hosts_block "$ip_address" "$base_domain"
run_step "velun start" 0 "${velun[@]}" start
expect_running 1
expect_volumes present
expect_installed_files
expect_hosts_block "$ip_address" "$base_domain"

# --- restart one service -----------------------------------------------------------
started_at() { docker inspect -f '{{.State.StartedAt}}' $(docker ps -q --filter "$project_filter"); }
before_restart=$(started_at)
run_step "velun restart platform" 0 "${velun[@]}" restart platform
expect_running 1
[ "$(started_at)" != "$before_restart" ] || fail "velun restart platform left the container as it was"
expect_output "velun restart platform" "The service platform has been restarted."
# A name the Compose files do not know is refused by name before docker acts.
run_step "velun restart (unknown service)" 1 "${velun[@]}" restart nosuch
expect_output_err "velun restart (unknown service)" "the installation has no service nosuch (its services: platform)"

# Without a terminal and without --yes a confirmation is refused and nothing happens.
run_step "velun remove (declined)" 3 "$velun_bin" remove
expect_running 1
expect_file "$install_dir/compose.yaml"
expect_output_err "velun remove (declined)" "--yes"

# --- the program's overhead: velun start against a plain compose up ----------------
measure_start_overhead

# --- update ---------------------------------------------------------------------
echo "OPERATOR_SETTING=kept-by-update" >>"$install_dir/.env"
cp "$install_dir/compose.yaml" "$E2E_ROOT/compose.release-1.yaml"
printf '# release 2\n' >>"$published/compose.yaml"
republish_deployment
run_step "velun update" 0 "${velun[@]}" update
expect_running 1
expect_contains "$install_dir/.env" "OPERATOR_SETTING=kept-by-update"
expect_contains "$install_dir/compose.yaml" "# release 2"
expect_same_file "$backup_dir/compose.yaml" "$E2E_ROOT/compose.release-1.yaml"
expect_contains "$backup_dir/.env" "OPERATOR_SETTING=kept-by-update"
expect_record install_dir "$install_dir"
expect_record version latest
expect_hosts_block "$ip_address" "$base_domain"

# --- install again: the deployment files anew, the operator's .env kept -----------
echo "OPERATOR_SETTING=kept-by-reinstall" >>"$install_dir/.env"
run_step "velun install (again)" 0 "${velun[@]}" install
expect_running 1
expect_contains "$install_dir/.env" "OPERATOR_SETTING=kept-by-reinstall"
expect_output "velun install (again)" "VELUN is already installed in $work_dir."

# --- remove ---------------------------------------------------------------------
run_step "velun remove" 0 "${velun[@]}" remove
expect_running 0
expect_no_containers
expect_volumes absent
expect_absent "$install_dir"
# Nothing is left that claims an installation.
expect_absent "$work_dir/.velun-config.json"
expect_absent "$work_dir/.velun-snapshots"
run_step "velun status (removed)" 1 "$velun_bin" status
expect_absent "$backup_dir"  # the update's backup holds the platform's secrets: it goes too
expect_no_hosts_block

# --- the window's install ---------------------------------------------------------
if [ -n "$window_install_bin" ]; then
  mkdir -m 0700 "$E2E_ROOT/runtime"
  run_step "window install" 0 env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$E2E_ROOT/runtime" \
    VELUN_E2E_WORK_DIR="$work_dir" VELUN_E2E_BASE_DOMAIN="$base_domain" VELUN_E2E_IP="$ip_address" \
    "$window_install_bin"
  # The step stopped the platform's container from outside to watch the table follow.
  expect_running 0
  window_latency=$(sed -n 's/^VELUN_E2E_TABLE_LATENCY_MS=//p' "$(step_file "window install").out")
  figures+=("$(printf '%-32s %6s ms' "window table after docker stop" "${window_latency:-?}")")
  expect_volumes present
  expect_record install_dir "$install_dir"
  expect_hosts_block "$ip_address" "$base_domain"
  run_step "velun remove (after window)" 0 "${velun[@]}" remove
  expect_running 0
  expect_volumes absent
  expect_no_hosts_block
else
  echo "note: the window's install step was not built (no Qt window target); only velun was driven"
fi

print_figures
echo "PASSED: the road on a real Docker engine"
