# shellcheck shell=bash
# Sourced by the end-to-end road: running steps with their wall time, the checks
# made on the engine, the files and the hosts file after each step, and the figures.
# Expects $E2E_ROOT, $project_filter, $volumes, $work_dir, $install_dir and $velun_bin.
# shellcheck disable=SC2154

figures=()
step_logs="$E2E_ROOT/steps"
mkdir -p "$step_logs"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# timed NAME COMMAND...: runs the command in this shell and notes its wall time.
timed() {
  local name=$1 started
  shift
  started=$(now_ms)
  "$@"
  figures+=("$(printf '%-32s %6d ms' "$name" $(($(now_ms) - started)))")
}

step_file() { echo "$step_logs/$(echo "$1" | tr -c 'A-Za-z0-9\n' '_')"; }

# run_step NAME EXPECTED_STATUS COMMAND...: no terminal on standard input, output
# kept for the checks and shown when the status is not the expected one.
run_step() {
  local name=$1 expected=$2 status=0 started elapsed log
  shift 2
  log=$(step_file "$name")
  echo "--- $name"
  started=$(now_ms)
  "$@" </dev/null >"$log.out" 2>"$log.err" || status=$?
  elapsed=$(($(now_ms) - started))
  last_step_ms=$elapsed
  figures+=("$(printf '%-32s %6d ms' "$name" "$elapsed")")
  if [ "$status" -ne "$expected" ]; then
    echo "standard output:"; sed 's/^/  /' "$log.out"
    echo "standard error:"; sed 's/^/  /' "$log.err"
    fail "$name exited with $status, expected $expected"
  fi
}

expect_output() {
  grep -qF -- "$2" "$(step_file "$1").out" || { cat "$(step_file "$1").out"; fail "$1: standard output lacks '$2'"; }
}

# expect_output_line NAME REGEX: one line of standard output matches.
expect_output_line() {
  grep -qE -- "$2" "$(step_file "$1").out" || { cat "$(step_file "$1").out"; fail "$1: no line of standard output matches '$2'"; }
}

expect_output_err() {
  grep -qF -- "$2" "$(step_file "$1").err" || { cat "$(step_file "$1").err"; fail "$1: standard error lacks '$2'"; }
}

# expect_status_json_agrees NAME: the containers of `velun status --json` are
# the platform's containers as `docker ps` lists them, each in the same state.
expect_status_json_agrees() {
  local ours theirs
  # No container at all (after a stop) is an answer too, not a failed grep.
  ours=$(python3 -c '
import json, sys
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    if line.startswith("{"):
        for container in json.loads(line).get("containers", []):
            print(container["name"], container["state"])
' "$(step_file "$1").out" | sort)
  theirs=$(docker ps -a --filter "$project_filter" --format '{{.Names}} {{.State}}' | sort)
  [ "$ours" = "$theirs" ] || { cat "$(step_file "$1").out"; docker ps -a; fail "$1: '$ours' is not what docker ps lists: '$theirs'"; }
}

expect_running() {
  local running
  running=$(docker ps -q --filter "$project_filter" | wc -l)
  [ "$running" -eq "$1" ] || { docker ps -a; fail "expected $1 running platform container(s), found $running"; }
}

expect_no_containers() {
  [ -z "$(docker ps -aq --filter "$project_filter")" ] || { docker ps -a; fail "platform containers are left after the removal"; }
}

# expect_volumes present|absent
expect_volumes() {
  local existing volume
  existing=$(docker volume ls -q)
  for volume in "${volumes[@]}"; do
    if [ "$1" = present ] && ! grep -qx "$volume" <<<"$existing"; then fail "volume $volume is missing"; fi
    if [ "$1" = absent ] && grep -qx "$volume" <<<"$existing"; then fail "volume $volume is still there"; fi
  done
}

expect_file() { [ -f "$1" ] || fail "$1 is missing"; }
expect_installed_files() {
  local name
  for name in compose.yaml .env velun.env; do expect_file "$install_dir/$name"; done
  expect_file "$work_dir/.velun-config.json"
}
expect_absent() { [ ! -e "$1" ] || fail "$1 should be gone"; }
expect_contains() { grep -qF -- "$2" "$1" || fail "$1 lacks '$2'"; }
expect_same_file() { cmp -s "$1" "$2" || fail "$1 differs from $2"; }

# expect_record KEY VALUE: a field of the installation record in the working directory.
expect_record() {
  local record="$work_dir/.velun-config.json"
  grep -qF "\"$1\": \"$2\"" "$record" || { cat "$record"; fail "the record's $1 is not '$2'"; }
}

expect_hosts_block() {
  local entry="$1    admin.$2 chat.$2 devices.$2 hub.$2 login.$2 profile.$2 studio.$2 api-minio.$2 $2"
  if ! grep -qxF "# VELUN START" /etc/hosts || ! grep -qxF -- "$entry" /etc/hosts || ! grep -qxF "# VELUN END" /etc/hosts; then
    cat /etc/hosts
    fail "/etc/hosts lacks the platform's block for $1 and $2"
  fi
  grep -qx "127.0.0.1.*localhost" /etc/hosts || fail "/etc/hosts lost its own lines"
}

expect_no_hosts_block() {
  ! grep -qF "VELUN" /etc/hosts || { cat /etc/hosts; fail "/etc/hosts still holds the platform's block"; }
  grep -qx "127.0.0.1.*localhost" /etc/hosts || fail "/etc/hosts lost its own lines"
}

# serve_deployment FAKE_GITHUB DEPLOYMENT PUBLISHED: publishes a copy of the
# deployment folder from a fake GitHub on 127.0.0.1 and points velun at it.
serve_deployment() {
  cp -R "$2" "$3"
  "$1" "$3" >"$E2E_ROOT/fake-github.out" 2>&1 &
  fake_github_pid=$!
  for _ in $(seq 1 50); do
    [ "$(grep -c '^VELUN_GITHUB_' "$E2E_ROOT/fake-github.out" || true)" -eq 3 ] && break
    sleep 0.1
  done
  while IFS= read -r assignment; do export "${assignment?}"; done < <(grep '^VELUN_GITHUB_' "$E2E_ROOT/fake-github.out")
  [ -n "${VELUN_GITHUB_API_URL:-}" ] || fail "the fake GitHub did not start: $(cat "$E2E_ROOT/fake-github.out")"
  export no_proxy="127.0.0.1${no_proxy:+,$no_proxy}" NO_PROXY="127.0.0.1${NO_PROXY:+,$NO_PROXY}"
}

# The published folder changed: the fake GitHub serves it afresh.
republish_deployment() {
  local before
  before=$(grep -c '^republished' "$E2E_ROOT/fake-github.out" || true)
  kill -HUP "$fake_github_pid"
  for _ in $(seq 1 50); do
    [ "$(grep -c '^republished' "$E2E_ROOT/fake-github.out" || true)" -gt "$before" ] && return 0
    sleep 0.1
  done
  fail "the fake GitHub did not publish the new release"
}

# The local engine, whatever the caller's environment says; and since the
# default working directory is <home>/VELUN, a home of the test's own.
use_private_home() {
  unset VELUN_DOCKER_CONTEXT
  export HOME="$E2E_ROOT/home"
  mkdir -p "$HOME"
  work_dir="$HOME/VELUN"
  install_dir="$work_dir/ZiruRuvez"
  backup_dir="$install_dir.backup"
}

# The road never touches the machine's own /etc: /etc must be the private copy itself.
require_private_hosts() {
  if ! "$(dirname "${BASH_SOURCE[0]}")/../support/with-private-hosts.sh" --check; then
    echo "$1 must run through with-private-hosts.sh; it never touches the machine's own /etc/hosts" >&2
    exit 2
  fi
}

plain_compose() {
  (cd "$install_dir" && docker compose --env-file .env --env-file velun.env --file compose.yaml "$@") >/dev/null 2>&1
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

# Median of five `velun start` runs against five plain `compose up -d` runs
# of the same files, each from stopped containers.
measure_start_overhead() {
  local velun_runs=() plain_runs=() started
  for _ in 1 2 3 4 5; do
    plain_compose down || fail "plain compose down failed"
    started=$(now_ms)
    "$velun_bin" --yes start </dev/null >/dev/null 2>&1 || fail "velun start failed while measuring"
    velun_runs+=($(($(now_ms) - started)))
    plain_compose down || fail "plain compose down failed"
    started=$(now_ms)
    plain_compose up -d --remove-orphans || fail "plain compose up failed"
    plain_runs+=($(($(now_ms) - started)))
  done
  expect_running 1
  start_velun_ms=$(median "${velun_runs[@]}")
  start_plain_ms=$(median "${plain_runs[@]}")
}

# Also kept in $VELUN_E2E_FIGURES when set, since a passing test's output is not shown.
print_figures() {
  {
    echo "Wall time of each step:"
    printf '  %s\n' "${figures[@]}"
    echo "velun start against a plain 'docker compose up -d' (median of 5 each):"
    echo "  velun start: ${start_velun_ms} ms, plain compose: ${start_plain_ms} ms, ratio $(awk -v a="$start_velun_ms" -v b="$start_plain_ms" 'BEGIN { printf "%.2f", a / b }')"
  } | tee ${VELUN_E2E_FIGURES:+"$VELUN_E2E_FIGURES"}
}
