#!/usr/bin/env bash
# The way back from an update on a real Docker engine: a marker written into a
# volume; `velun update --check` sees the second release; `velun update` to that
# release, whose service deletes the marker; `velun rollback`: the marker and
# the first release's files are back.
#
#   rollback-road.sh VELUN FAKE_GITHUB
# Run it through tests/support/with-private-hosts.sh: /etc/hosts must be a
# private copy. Exits 77 (skipped, with the reason) where no engine can start.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
velun_bin=$1
fake_github_bin=$2

# shellcheck source=tests/e2e/road-start.sh
source "$here/road-start.sh"

use_debian_docker_client
timed "engine start" start_private_engine
install_compose_shim "$here/compose-plugin-shim.sh"
timed "image import and probe run" import_busybox_image "$image"

published="$E2E_ROOT/published"
serve_deployment "$fake_github_bin" "$here/deployment" "$published"
use_private_home
velun=("$velun_bin" --yes)
marker_dir=/var/lib/postgresql/data

platform_container() { docker ps -q --filter "$project_filter" | head -n 1; }
# The image has busybox and a few of its applets: sh's own test, busybox's rm.
marker_present() { docker exec "$(platform_container)" sh -c "test -f $marker_dir/marker"; }

run_step "velun install" 0 "${velun[@]}" --base-url "$base_domain" --ip "$ip_address" install
expect_running 1
docker exec "$(platform_container)" sh -c "echo kept-by-rollback >$marker_dir/marker" ||
  fail "could not write the marker into the volume"
cp "$install_dir/compose.yaml" "$E2E_ROOT/compose.release-1.yaml"
run_step "velun update --check (up to date)" 0 "${velun[@]}" update --check

# The second release: its service deletes the marker as it starts.
sed -i 's|command: \["sleep", "3600"\]|command: ["sh", "-c", "busybox rm -f /var/lib/postgresql/data/marker; exec sleep 3600"]|' \
  "$published/compose.yaml"
grep -q 'busybox rm -f' "$published/compose.yaml" || fail "the second release was not written"
republish_deployment
run_step "velun update --check (available)" 10 "${velun[@]}" update --check
expect_output "velun update --check (available)" "Changed: compose.yaml"

run_step "velun update" 0 "${velun[@]}" update
expect_running 1
expect_contains "$install_dir/compose.yaml" "busybox rm -f"
for _ in $(seq 1 50); do marker_present || break; sleep 0.1; done
marker_present && fail "the second release did not delete the marker"
ls "$work_dir/.velun-snapshots/"*.tar.zst >/dev/null 2>&1 || fail "the update took no snapshot"

run_step "velun rollback" 0 "${velun[@]}" rollback
expect_running 1
expect_same_file "$install_dir/compose.yaml" "$E2E_ROOT/compose.release-1.yaml"
expect_file "$install_dir.rolled-back/compose.yaml"
[ "$(docker exec "$(platform_container)" cat "$marker_dir/marker")" = kept-by-rollback ] ||
  { cat "$(step_file "velun update").out" "$(step_file "velun rollback").out"; fail "the marker is not back after the rollback"; }
run_step "velun rollback (nothing left)" 1 "${velun[@]}" rollback
expect_output "velun rollback (nothing left)" "Nothing to roll back to"

run_step "velun remove" 0 "${velun[@]}" remove
expect_no_containers
echo "Wall time of each step:"
printf '  %s\n' "${figures[@]}"
