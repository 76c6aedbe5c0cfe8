# shellcheck shell=bash
# Sourced first by every end-to-end road: the deployment's names, a scratch
# directory with the engine and check helpers, and a cleanup that stops
# whatever the road started, also when a step fails. Expects $here.
# shellcheck disable=SC2034  # the names are the roads' own

image="velun-e2e-busybox:local"
base_domain=e2e.velun.test
ip_address=127.0.0.2
project_filter=label=com.docker.compose.project=velun
volumes=(velun_clamav_db velun_minio_data velun_postgres_data)

# Figures of an earlier run must not pass for this one's.
if [ -n "${VELUN_E2E_FIGURES:-}" ]; then rm -f "$VELUN_E2E_FIGURES"; fi

E2E_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/velun-e2e.XXXXXX")
# shellcheck source=tests/e2e/private-engine.sh
source "$here/private-engine.sh"
# shellcheck source=tests/e2e/road-checks.sh
source "$here/road-checks.sh"

fake_github_pid=
cleanup() {
  local status=$?
  # Best effort: one failing step must not leave the engine running.
  set +e
  if [ -n "$fake_github_pid" ]; then kill "$fake_github_pid" 2>/dev/null || true; fi
  if declare -F stop_loopback_sshd >/dev/null; then stop_loopback_sshd; fi
  # A road that passed but left the host a bridge fails.
  stop_private_engine || status=1
  rm -rf "$E2E_ROOT"
  exit "$status"
}
trap cleanup EXIT
require_private_hosts "$(basename "$0")"
