#!/usr/bin/env bash
# The wait after a start on a real Docker engine, through the built `velun`:
# a service whose health check passes after a few seconds is waited for and
# reported ready; one whose check never passes makes the start end, after a
# short wait, with the "installed, not ready" status, naming that service with
# its last log lines.
#
#   readiness-road.sh VELUN FAKE_GITHUB
# Run it through tests/support/with-private-hosts.sh: /etc/hosts must be a
# private copy. Exits 77 (skipped, with the reason) where no engine can start.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
velun_bin=$1
fake_github_bin=$2

# shellcheck source=tests/e2e/road-start.sh
source "$here/road-start.sh"

not_ready_status=4

expect_said() {
  local log
  log=$(step_file "$1")
  grep -qF -- "$2" "$log.out" "$log.err" || { cat "$log.out" "$log.err"; fail "$1: the output lacks '$2'"; }
}

expect_not_said() {
  local log
  log=$(step_file "$1")
  ! grep -qF -- "$2" "$log.out" "$log.err" || { cat "$log.out" "$log.err"; fail "$1: the output should not hold '$2'"; }
}

use_debian_docker_client
start_private_engine
install_compose_shim "$here/compose-plugin-shim.sh"
import_busybox_image "$image"
docker compose version >/dev/null || fail "the Compose plugin shim does not answer 'docker compose version'"

serve_deployment "$fake_github_bin" "$here/readiness-deployment" "$E2E_ROOT/published"
use_private_home
velun=("$velun_bin" --yes)

# --- A service healthy after about 3 s: the install waits for it -------------------
run_step "install" 0 "${velun[@]}" --base-url "$base_domain" --ip "$ip_address" --wait-timeout 60 install
expect_said "install" "Platform ready in "
expect_said "install" "waiting for steady: starting"
expect_not_said "install" "Platform not ready"
# Ready means healthy, as the engine itself says at that moment.
health=$(docker inspect --format '{{.State.Health.Status}}' "$(docker ps -q --filter "$project_filter")")
[ "$health" = healthy ] || fail "the install reported ready while the engine says '$health'"
waited=$(sed -nE 's/.*Platform ready in ([0-9]+) s.*/\1/p' "$(step_file install).out" "$(step_file install).err" | head -n 1)
# The wait's own seconds start after compose up, which on a busy machine takes
# most of the service's 3 s: that it saw the service starting (above) is what
# shows it waited, not how long.
[ -n "$waited" ] || fail "the install's ready line gives no seconds"
figures+=("$(printf '%-32s %6s s' "ready after" "$waited")")

run_step "status --json" 0 "${velun[@]}" status --json
expect_output "status --json" '"services":[{"service":"steady","ready":true,"state":"healthy"}],"ready":true}'

# --- A second service whose check never passes: not ready in time ------------------
run_step "stop" 0 "${velun[@]}" stop
cat >>"$install_dir/compose.yaml" <<'YAML'
  stuck:
    image: velun-e2e-busybox:local
    network_mode: none
    init: true
    stop_grace_period: 1s
    command: ["sh", "-c", "echo stuck line 1; echo stuck line 2 is the last; sleep 3600"]
    healthcheck:
      test: ["CMD", "sh", "-c", "test -f /never"]
      interval: 1s
      timeout: 1s
      retries: 2
YAML
run_step "start, not ready" "$not_ready_status" "${velun[@]}" --wait-timeout 8 start
expect_said "start, not ready" "Platform not ready after 8 s: stuck ("
expect_said "start, not ready" "stuck line 2 is the last"
expect_not_said "start, not ready" "steady ("
# Still started: the containers run, the wait only reports.
expect_running 2

run_step "status --json, not ready" 0 "${velun[@]}" status --json
expect_output "status --json, not ready" '{"service":"steady","ready":true,"state":"healthy"}'
expect_output "status --json, not ready" '"ready":false}'

# No wait at all: the same start succeeds at once.
run_step "start, no wait" 0 "${velun[@]}" --wait-timeout 0 start
expect_not_said "start, no wait" "Platform not ready"

printf '  %s\n' "${figures[@]}" | tee ${VELUN_E2E_FIGURES:+"$VELUN_E2E_FIGURES"}
