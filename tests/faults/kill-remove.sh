#!/usr/bin/env bash
# Kills `velun remove` with SIGKILL at random moments, a bounded number of
# times, each time on a fresh installation (a fake docker answers). A kill
# leaves either the record, and then a second removal must finish the job, or
# no record and nothing else: no installation directory, no backup beside it,
# no snapshots. Either way `velun status` afterwards claims no installation.
#
#   kill-remove.sh VELUN FAKE_PROGRAM DEPLOYMENT_DIR [ITERATIONS]
# Runs only under tests/support/with-private-hosts.sh (the removal writes /etc/hosts).
set -euo pipefail
velun=$1
fake_program=$2
deployment=$3
iterations=${4:-30}
here=$(cd "$(dirname "$0")" && pwd)

loop_name=kill-remove
# shellcheck source=tests/faults/loop-start.sh
source "$here/loop-start.sh"

mkdir "$scratch/bin"
ln -s "$fake_program" "$scratch/bin/docker"
export PATH="$scratch/bin:$PATH"

work="$scratch/VELUN"
install="$work/ZiruRuvez"

installed() {
  rm -rf "$work"
  mkdir -p "$install" "$install.backup" "$work/.velun-snapshots"
  cp "$deployment/compose.yaml" "$install/"
  printf 'OPERATOR_SECRET=x\n' >"$install/.env"
  printf 'OPERATOR_SETTING=x\n' >"$install/velun.env"
  cp "$install/.env" "$install.backup/.env"
  printf 'snapshot\n' >"$work/.velun-snapshots/velun-snapshot-1.tar.zst"
  printf '{\n  "install_dir": "%s",\n  "base_url": "velun.test",\n  "ip_address": "127.0.0.1",\n  "version": "latest",\n  "docker_context": "native"\n}' \
    "$install" >"$work/.velun-config.json"
}
remove() { "$velun" --yes --work-dir "$work" remove </dev/null; }
nothing_left() {
  [ ! -e "$work/.velun-config.json" ] && [ ! -e "$install" ] && [ ! -e "$install.backup" ] &&
    [ ! -e "$work/.velun-snapshots" ]
}

installed
start=$(date +%s%N)
remove >"$scratch/first.out" 2>&1 || { cat "$scratch/first.out" >&2; fail "the first removal failed"; }
span_ms=$(( ($(date +%s%N) - start) / 1000000 + 1 ))
nothing_left || { ls -la "$work" >&2; fail "a removal left something behind"; }

finished_by_a_second=0
for ((i = 1; i <= iterations; i++)); do
  installed
  "$velun" --yes --work-dir "$work" remove </dev/null >"$scratch/run.out" 2>&1 &
  pid=$!
  delay=$((RANDOM % span_ms))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -e "$work/.velun-config.json" ]; then
    finished_by_a_second=$((finished_by_a_second + 1))
    remove >"$scratch/again.out" 2>&1 ||
      { cat "$scratch/again.out" >&2; fail "the removal after kill $i of $iterations failed"; }
  fi
  nothing_left || { cat "$scratch/run.out" >&2; ls -la "$work" >&2; fail "kill $i of $iterations left a part behind"; }
  if "$velun" --work-dir "$work" status >"$scratch/status.out" 2>&1 </dev/null; then
    cat "$scratch/status.out" >&2
    fail "after kill $i of $iterations velun status claims an installation"
  fi
done
echo "remove: $iterations kills within ${span_ms} ms of a run, $finished_by_a_second finished by a second removal"
