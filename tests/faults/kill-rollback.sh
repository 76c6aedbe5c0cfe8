#!/usr/bin/env bash
# Kills `velun rollback` with SIGKILL at random moments, a bounded number of
# times, after an install, an update with its snapshot and new data in the
# volume, against the fake GitHub and the fake docker of the backup tests.
# Each run starts from that updated state; after every kill, both releases'
# files are whole in one of the places a rollback keeps them, and without a
# rollback journal nothing has changed or everything has (a journal past the
# volumes stage means the volume is whole). The run after the kill, not
# killed, must finish the rollback: the previous release's files in the
# installation with the operator's .env, the volume as the snapshot holds it.
#
#   kill-rollback.sh VELUN FAKE_GITHUB DEPLOYMENT_DIR FAKE_DOCKER [ITERATIONS]
# Runs only under tests/support/with-private-hosts.sh (the update writes /etc/hosts).
set -euo pipefail
velun_bin=$1
fake_github=$2
deployment=$3
fake_docker=$4
iterations=${5:-30}
here=$(cd "$(dirname "$0")" && pwd)

loop_name=kill-rollback
# shellcheck source=tests/faults/loop-start.sh
source "$here/loop-start.sh"

volume_mib=24
# shellcheck source=tests/faults/backup-setup.sh
source "$here/backup-setup.sh"
github_delay_ms=0
# shellcheck source=tests/faults/github-setup.sh
source "$here/github-setup.sh"

"${velun[@]}" update --force </dev/null >"$scratch/update.log" 2>&1 ||
  fail "the update failed: $(tail -n 5 "$scratch/update.log")"
[ -d "$install.backup" ] || fail "the update left no backup"
compgen -G "$work/.velun-snapshots/*.tar.zst" >/dev/null || fail "the update took no snapshot"
kill "$github_pid"
github_pid=
# The data the platform wrote since the update, which the rollback replaces.
echo "written after the update" >"$scratch/tree/velun-volume/marker"
tar -C "$scratch/tree" -cf "$state/vol-velun_data.tar" velun-volume
cp -a "$work" "$scratch/updated-work"
cp -a "$state" "$scratch/updated-state"
updated_volume="$scratch/updated-state/vol-velun_data.tar"
back_to_updated() {
  rm -rf "$work" "$state"
  cp -a "$scratch/updated-work" "$work"
  cp -a "$scratch/updated-state" "$state"
}
journal="$work/.velun-rollback.json"
rollback() { "${velun[@]}" rollback </dev/null; }

# What each release's files are: compose.yaml tells them apart, both keep the operator's .env.
previous_release() {
  [ "$(cat "$1/compose.yaml" 2>/dev/null)" = "services: {}" ] &&
    grep -qx 'OPERATOR_SECRET=kept' "$1/.env" 2>/dev/null &&
    grep -qx 'VELUN_LOG_LEVEL=info' "$1/velun.env" 2>/dev/null
}
new_release() {
  cmp -s "$1/compose.yaml" "$deployment/compose.yaml" && grep -qx 'OPERATOR_SECRET=kept' "$1/.env" 2>/dev/null
}
rolled_back() {
  previous_release "$install" && new_release "$install.rolled-back" && [ ! -e "$install.backup" ] &&
    [ ! -e "$install.rolled-back.1" ] && cmp -s "$state/restored-velun_data.tar" "$scratch/whole-volume.tar"
}

# One run not killed: what a finished rollback gives the volume, and how long a run takes.
back_to_updated
start=$(date +%s%N)
rollback >"$scratch/first.log" 2>&1 || fail "the first rollback failed: $(tail -n 5 "$scratch/first.log")"
span_ms=$((($(date +%s%N) - start) / 1000000 + 1))
cp "$state/restored-velun_data.tar" "$scratch/whole-volume.tar"
[ -s "$scratch/whole-volume.tar" ] || fail "the first rollback gave the volume nothing"
rolled_back || fail "the first rollback did not roll back"

kills=0 journals=0 finished=0 stages=
for ((i = 1; i <= iterations; i++)); do
  back_to_updated
  # velun itself in the background, not a subshell around it, so the kill reaches it.
  "${velun[@]}" rollback </dev/null >"$scratch/run.log" 2>&1 &
  pid=$!
  delay=$((RANDOM % span_ms))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  if kill -KILL "$pid" 2>/dev/null; then kills=$((kills + 1)); fi
  wait "$pid" 2>/dev/null || true
  # The fake's copy ends once the killed writer's pipe closes.
  sleep 0.2

  { previous_release "$install" || previous_release "$install.backup"; } ||
    fail "run $i: the previous release's files are in neither $install nor its backup"
  { new_release "$install" || new_release "$install.rolled-back"; } ||
    fail "run $i: the updated release's files are in neither $install nor $install.rolled-back"
  if [ -e "$journal" ]; then
    journals=$((journals + 1))
    stages+=" $(grep -Eo '"stage": *[0-9]' "$journal" | grep -Eo '[0-9]$')"
    if ! grep -Eq '"stage": *0' "$journal"; then
      cmp -s "$state/restored-velun_data.tar" "$scratch/whole-volume.tar" ||
        fail "run $i: the journal is past the volumes but the volume is not whole"
    fi
  elif ! rolled_back; then
    if ! new_release "$install" || ! previous_release "$install.backup" ||
      ! cmp -s "$state/vol-velun_data.tar" "$updated_volume"; then
      fail "run $i: half rolled back and no journal says so"
    fi
  fi

  if rollback >"$scratch/rerun.log" 2>&1; then
    if grep -q 'An earlier rollback was interrupted' "$scratch/rerun.log"; then finished=$((finished + 1)); fi
  elif ! grep -q 'Nothing to roll back to' "$scratch/rerun.log"; then
    fail "run $i: the rollback after the kill failed: $(tail -n 5 "$scratch/rerun.log")"
  fi
  [ ! -e "$journal" ] || fail "run $i: the rollback after the kill left its journal"
  rolled_back || fail "run $i: the rollback after the kill did not leave the previous release in place: $(tail -n 5 "$scratch/rerun.log")"
done
echo "PASSED: $iterations runs within ${span_ms} ms, $kills killed, $journals left a rollback journal (stages:${stages:- none}), $finished finished by the next run"
