#!/usr/bin/env bash
# `velun logs` on a real Docker engine: a container prints 3000 numbered lines;
# `velun logs -f` must print every one of them, in order, keep following, and
# on SIGTERM end docker and everything it started (Compose runs as a child of
# the docker CLI here), exiting 0. `velun logs --tail 5 counter` prints the
# last five.
#
#   logs-road.sh VELUN
# Exits 77 (skipped, with the reason) where no engine can start.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
velun_bin=$1
image="velun-e2e-busybox:local"
lines=3000

E2E_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/velun-logs-e2e.XXXXXX")
# shellcheck source=tests/e2e/private-engine.sh
source "$here/private-engine.sh"
# shellcheck source=tests/e2e/road-checks.sh
source "$here/road-checks.sh"

velun_pid=
cleanup() {
  set +e
  if [ -n "$velun_pid" ]; then kill -KILL "$velun_pid" 2>/dev/null; fi
  stop_private_engine
  rm -rf "$E2E_ROOT"
}
trap cleanup EXIT

use_debian_docker_client
start_private_engine
install_compose_shim "$here/compose-plugin-shim.sh"
import_busybox_image "$image"

# An installation as `velun install` leaves it, without the download and the hosts block.
use_private_home
mkdir -p "$install_dir"
: >"$install_dir/.env"
: >"$install_dir/velun.env"
cat >"$install_dir/compose.yaml" <<YAML
services:
  counter:
    image: $image
    network_mode: none
    init: true
    stop_grace_period: 1s
    command: ["sh", "-c", "i=1; while [ \$\$i -le $lines ]; do echo \"line \$\$i\"; i=\$\$((i+1)); done; exec sleep 3600"]
YAML
cat >"$work_dir/.velun-config.json" <<JSON
{"install_dir": "$install_dir", "base_url": "e2e.velun.test", "ip_address": "127.0.0.2", "version": "latest", "docker_context": "native"}
JSON

run_step "velun start" 0 "$velun_bin" --yes start

# --- follow, then SIGTERM -----------------------------------------------------------
out="$E2E_ROOT/follow.out"
"$velun_bin" logs -f </dev/null >"$out" 2>"$E2E_ROOT/follow.err" &
velun_pid=$!
for _ in $(seq 1 600); do
  grep -q "line $lines\$" "$out" 2>/dev/null && break
  kill -0 "$velun_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "line $lines\$" "$out" || { cat "$E2E_ROOT/follow.err"; fail "velun logs -f did not print line $lines within a minute"; }
kill -0 "$velun_pid" 2>/dev/null || fail "velun logs -f ended by itself instead of following"

# The log child leads a process group of its own: everything docker started is in it.
child=$(ps -o pid= --ppid "$velun_pid" | head -n 1 | tr -d ' ')
[ -n "$child" ] || fail "velun logs -f has no child"
group=$(ps -o pgid= -p "$child" | tr -d ' ')
[ "$group" = "$child" ] || fail "the log child $child is not its process group's leader ($group)"
members_before=$(pgrep -g "$group" | wc -l)

kill -TERM "$velun_pid"
status=0
wait "$velun_pid" || status=$?
velun_pid=
[ "$status" -eq 0 ] || { cat "$E2E_ROOT/follow.err"; fail "velun logs -f exited with $status after SIGTERM"; }
for _ in $(seq 1 20); do pgrep -g "$group" >/dev/null || break; sleep 0.1; done
if pgrep -g "$group" >/dev/null; then
  ps -o pid,pgid,args -g "$group" || true
  fail "processes of the log child's group outlived velun logs -f"
fi

# Every line once, in order: Compose puts "<container>  | " before each.
sed -n 's/^.*| //p' "$out" >"$E2E_ROOT/follow.lines"
seq 1 "$lines" | sed 's/^/line /' >"$E2E_ROOT/expected.lines"
if ! cmp -s "$E2E_ROOT/follow.lines" "$E2E_ROOT/expected.lines"; then
  diff "$E2E_ROOT/expected.lines" "$E2E_ROOT/follow.lines" | head -n 20
  fail "velun logs -f lost, repeated or reordered lines"
fi
echo "velun logs -f: $lines lines in order; its group of $members_before processes ended with it"

# --- a tail of one service ------------------------------------------------------------
run_step "velun logs --tail 5 counter" 0 "$velun_bin" logs --tail 5 counter
sed -n 's/^.*| //p' "$(step_file "velun logs --tail 5 counter").out" >"$E2E_ROOT/tail.lines"
seq $((lines - 4)) "$lines" | sed 's/^/line /' >"$E2E_ROOT/expected-tail.lines"
cmp -s "$E2E_ROOT/tail.lines" "$E2E_ROOT/expected-tail.lines" || fail "velun logs --tail 5 did not print the last five lines"

run_step "velun logs nosuch" 1 "$velun_bin" logs nosuch
run_step "velun stop" 0 "$velun_bin" --yes stop
echo "PASSED"
