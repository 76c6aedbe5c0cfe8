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

image="velun-e2e-busybox:local"
base_domain=e2e.velun.test
ip_address=127.0.0.2
project_filter=label=com.docker.compose.project=velun
volumes=(velun_clamav_db velun_minio_data velun_postgres_data)

# It never touches the machine's own /etc: /etc must be the private copy itself.
if ! "$here/../support/with-private-hosts.sh" --check; then
  echo "road.sh must run through with-private-hosts.sh; it never touches the machine's own /etc/hosts" >&2
  exit 2
fi
# Figures of an earlier run must not pass for this one's.
if [ -n "${VELUN_E2E_FIGURES:-}" ]; then rm -f "$VELUN_E2E_FIGURES"; fi

E2E_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/velun-e2e.XXXXXX")
# shellcheck source=tests/e2e/private-engine.sh
source "$here/private-engine.sh"
# shellcheck source=tests/e2e/road-checks.sh
source "$here/road-checks.sh"

fake_github_pid=
cleanup() {
  # Best effort: one failing step must not leave the engine running.
  set +e
  if [ -n "$fake_github_pid" ]; then kill "$fake_github_pid" 2>/dev/null || true; fi
  stop_private_engine
  rm -rf "$E2E_ROOT"
}
trap cleanup EXIT

# --- The engine, the image, Compose and a fake GitHub --------------------------
use_debian_docker_client
timed "engine start" start_private_engine
install_compose_shim "$here/compose-plugin-shim.sh"
timed "image import and probe run" import_busybox_image "$image"
docker compose version >/dev/null || fail "the Compose plugin shim does not answer 'docker compose version'"

published="$E2E_ROOT/published"
cp -R "$here/deployment" "$published"
"$fake_github_bin" "$published" >"$E2E_ROOT/fake-github.out" 2>&1 &
fake_github_pid=$!
for _ in $(seq 1 50); do
  [ "$(grep -c '^VELUN_GITHUB_' "$E2E_ROOT/fake-github.out" || true)" -eq 3 ] && break
  sleep 0.1
done
while IFS= read -r assignment; do export "${assignment?}"; done < <(grep '^VELUN_GITHUB_' "$E2E_ROOT/fake-github.out")
[ -n "${VELUN_GITHUB_API_URL:-}" ] || fail "the fake GitHub did not start: $(cat "$E2E_ROOT/fake-github.out")"
export no_proxy="127.0.0.1${no_proxy:+,$no_proxy}" NO_PROXY="127.0.0.1${NO_PROXY:+,$NO_PROXY}"

# The local engine, whatever the caller's environment says; and since the
# default working directory is <home>/VELUN, a home of the test's own.
unset VELUN_DOCKER_CONTEXT
export HOME="$E2E_ROOT/home"
mkdir -p "$HOME"
work_dir="$HOME/VELUN"
install_dir="$work_dir/ZiruRuvez"
backup_dir="$install_dir.backup"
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
kill -HUP "$fake_github_pid"
for _ in $(seq 1 50); do
  grep -q '^republished' "$E2E_ROOT/fake-github.out" && break
  sleep 0.1
done
grep -q '^republished' "$E2E_ROOT/fake-github.out" || fail "the fake GitHub did not publish the new release"
run_step "velun update" 0 "${velun[@]}" update
expect_running 1
expect_contains "$install_dir/.env" "OPERATOR_SETTING=kept-by-update"
expect_contains "$install_dir/compose.yaml" "# release 2"
expect_same_file "$backup_dir/compose.yaml" "$E2E_ROOT/compose.release-1.yaml"
expect_contains "$backup_dir/.env" "OPERATOR_SETTING=kept-by-update"
expect_record install_dir "$install_dir"
expect_record version latest
expect_hosts_block "$ip_address" "$base_domain"

# --- remove ---------------------------------------------------------------------
run_step "velun remove" 0 "${velun[@]}" remove
expect_running 0
expect_no_containers
expect_volumes absent
expect_absent "$install_dir"
expect_file "$work_dir/.velun-config.json"
expect_file "$backup_dir/compose.yaml"
expect_no_hosts_block

# --- the window's install ---------------------------------------------------------
if [ -n "$window_install_bin" ]; then
  rm -f "$work_dir/.velun-config.json"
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
