#!/usr/bin/env bash
# The operator's road through the desktop's accessibility bus: the built
# velun-manager on its own Xvfb, a private session bus with the AT-SPI registry
# (at-spi2-core), and accessibility_road.py driving it as a screen reader
# would, by role and name. The outside world is fake: GitHub is
# velun-fake-github serving DEPLOYMENT, docker and the other programs are
# tests/support/fakes/fake-program on PATH, and /etc is the private copy.
#
#   with-private-hosts.sh accessibility_road.sh VELUN_MANAGER FAKE_GITHUB FAKES_DIR DEPLOYMENT
#
# The operator is not root, so the install asks "Admin Privileges Required";
# the private copy of /etc is theirs, so the hosts step writes its block there
# and the road can check it. VELUN_A11Y_TREE names a file for the tree of
# accessible names the road saw. Exits 77 only where no private mount
# namespace can be made; a missing tool is a failure, since
# `scripts/deps.sh test` installs them all.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=$1
fake_github=$2
fakes_dir=$3
deployment=$4
support="$here/../support"

if [ "${VELUN_IN_PRIVATE_HOSTS:-}" != 1 ]; then
  exec "$support/with-private-hosts.sh" "$0" "$@"
fi
"$support/with-private-hosts.sh" --check

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# shellcheck source=tests/gui/accessibility-session.sh
source "$here/accessibility-session.sh"
require_session_tools
[ -x "$program" ] || fail "no program at $program"

operator_uid=$(id -u nobody)
operator_gid=$(id -g nobody)

work=$(mktemp -d "${TMPDIR:-/tmp}/velun-a11y.XXXXXX")
github_pid=
cleanup() {
  [ -n "$github_pid" ] && kill "$github_pid" 2>/dev/null && wait "$github_pid" 2>/dev/null
  stop_display
  rm -rf "$work"
}
trap cleanup EXIT

# --- The fake GitHub ------------------------------------------------------------
"$fake_github" "$deployment" >"$work/github.out" 2>"$work/github.err" &
github_pid=$!
for _ in $(seq 200); do [ "$(wc -l <"$work/github.out")" -ge 3 ] && break; sleep 0.05; done
[ "$(wc -l <"$work/github.out")" -ge 3 ] || fail "the fake GitHub did not start: $(cat "$work/github.err")"

# --- The fake programs on PATH ----------------------------------------------------
mkdir -p "$work/bin" "$work/tools" "$work/home" "$work/runtime"
# A copy the operator can read, wherever the checkout sits.
install -m 0755 "$fakes_dir/fake-program" "$work/tools/fake-program"
for name in docker wsl sudo curl xdg-open sensible-browser x-www-browser firefox; do
  ln -s "$work/tools/fake-program" "$work/bin/$name"
done
# Only what the fakes themselves run: no real docker, curl or pkexec is reachable.
for tool in bash sh env cat sleep true false; do
  ln -s "$(command -v "$tool")" "$work/tools/$tool"
done
# The engine lists two containers of the installation: one running, and a
# one-shot that has finished (exit 0), so the wait for readiness ends at once.
cat >"$work/containers.json" <<'EOF'
{"Image":"velun/app:latest","Labels":"com.docker.compose.service=app","Names":"velun-app-1","Ports":"0.0.0.0:8080->80/tcp","State":"running","Status":"Up 2 minutes (healthy)"}
{"Image":"postgres:16","Labels":"com.docker.compose.service=db","Names":"velun-db-1","Ports":"","State":"exited","Status":"Exited (0) 5 seconds ago"}
EOF
# The engine's figures name the running one only, as docker stats does.
cat >"$work/stats.json" <<'EOF'
{"CPUPerc":"1.50%","ID":"3f1c0d9e8b7a","MemPerc":"0.62%","MemUsage":"12.3MiB / 1.9GiB","Name":"velun-app-1"}
EOF
printf 'docker\tevents *\thold\n' >"$work/rules"
printf 'docker\tps *\t0\t<%s\n' "$work/containers.json" >>"$work/rules"
printf 'docker\tstats *\t0\t<%s\n' "$work/stats.json" >>"$work/rules"
: >"$work/calls"

stage_for_operator "$work" "$program"

# --- The operator's share of the private /etc ----------------------------------------
chown "$operator_uid:$operator_gid" "$VELUN_PRIVATE_ETC" "$VELUN_PRIVATE_HOSTS"
chown -R "$operator_uid:$operator_gid" "$work"
chmod 700 "$work/runtime"

# --- The display --------------------------------------------------------------------
start_display "$work/xvfb.log"

# --- The road, as the operator, on a session bus of its own ----------------------------
app_environment=(
  "PATH=$work/bin:$work/tools"
  "VELUN_FAKE_LOG=$work/calls"
  "VELUN_FAKE_RULES=$work/rules"
  "VELUN_FAKE_RECORD_ENV=VELUN_DOCKER_CONTEXT"
)
while IFS= read -r assignment; do app_environment+=("$assignment"); done <"$work/github.out"

status=0
run_road "$operator_uid" "$operator_gid" "$work/home" "$work/runtime" \
  --program "$program" --work-dir "$work/home/road" --calls "$work/calls" --hosts /etc/hosts \
  --tree "$work/tree.txt" "${app_environment[@]}" || status=$?
if [ -n "${VELUN_A11Y_TREE:-}" ] && [ -f "$work/tree.txt" ]; then cp "$work/tree.txt" "$VELUN_A11Y_TREE"; fi
exit "$status"
