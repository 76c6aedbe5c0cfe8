#!/usr/bin/env bash
# Kills `velun update` with SIGKILL at random moments, a bounded number of
# times, against the fake GitHub and a fake docker. After every kill the
# operator's .env and velun.env must still exist whole, in the installation or
# its backup, and the record must load; each next update is the run that must
# recover. The update downloads and pulls into a staging directory before it
# stops or moves anything, so a kill that finds no journal must find the
# installation directory in place. A last update, not killed, must succeed,
# give the operator's files back, saying they were preserved, and leave no
# staged files behind.
#
#   kill-update.sh VELUN FAKE_GITHUB FAKE_PROGRAM DEPLOYMENT_DIR [ITERATIONS]
# Runs only under tests/support/with-private-hosts.sh (the update writes /etc/hosts).
set -euo pipefail
velun=$1
fake_github=$2
fake_program=$3
deployment=$4
iterations=${5:-40}
here=$(cd "$(dirname "$0")" && pwd)

loop_name=kill-update
# shellcheck source=tests/faults/loop-start.sh
source "$here/loop-start.sh"

# A docker that answers every call with success.
mkdir "$scratch/bin"
ln -s "$fake_program" "$scratch/bin/docker"
export PATH="$scratch/bin:$PATH"

# Each file answered a little late, so that kills fall into the download too.
github_delay_ms=60
# shellcheck source=tests/faults/github-setup.sh
source "$here/github-setup.sh"

work="$scratch/VELUN"
install="$work/ZiruRuvez"
operator_env="OPERATOR_SECRET=edited-by-hand"
operator_velun_env="OPERATOR_SETTING=edited-by-hand"
mkdir -p "$install"
cp "$deployment/compose.yaml" "$install/"
printf '%s\n' "$operator_env" >"$install/.env"
printf '%s\n' "$operator_velun_env" >"$install/velun.env"
chmod 0600 "$install/.env" "$install/velun.env"
printf '{\n  "install_dir": "%s",\n  "base_url": "velun.test",\n  "ip_address": "127.0.0.1",\n  "version": "1.4",\n  "docker_context": "native"\n}' \
  "$install" >"$work/.velun-config.json"

update() { "$velun" --yes --work-dir "$work" update --force </dev/null; }

# Whole and in one of the two places a kill can leave it.
operator_files_kept() {
  local dir
  for dir in "$install" "$install.backup"; do
    if [ "$(cat "$dir/.env" 2>/dev/null)" = "$operator_env" ] &&
       [ "$(cat "$dir/velun.env" 2>/dev/null)" = "$operator_velun_env" ]; then
      return 0
    fi
  done
  return 1
}

# One uninterrupted run sets the range the kills fall in.
start=$(date +%s%N)
update >"$scratch/first.out" 2>&1 || { cat "$scratch/first.out" >&2; echo "FAIL: the first update failed" >&2; exit 1; }
span_ms=$(( ($(date +%s%N) - start) / 1000000 + 1 ))

for ((i = 1; i <= iterations; i++)); do
  # velun itself in the background, not a subshell around it, so the kill reaches it.
  "$velun" --yes --work-dir "$work" update --force </dev/null >"$scratch/run.out" 2>&1 &
  pid=$!
  delay=$((RANDOM % span_ms))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ! operator_files_kept; then
    cat "$scratch/run.out" >&2
    ls -la "$work" "$install" "$install.backup" >&2 || true
    echo "FAIL: kill $i of $iterations lost the operator's .env or velun.env" >&2
    exit 1
  fi
  if [ ! -e "$work/.velun-update.json" ] && [ ! -f "$install/compose.yaml" ]; then
    cat "$scratch/run.out" >&2
    ls -la "$work" >&2 || true
    echo "FAIL: kill $i of $iterations left no installation in place and no journal saying why" >&2
    exit 1
  fi
  # The summary shows only for a record that loads (listing containers may fail meanwhile).
  "$velun" --work-dir "$work" status >"$scratch/status.out" 2>&1 </dev/null || true
  if ! grep -q "^Installation Directory: $install\$" "$scratch/status.out"; then
    cat "$scratch/status.out" "$work/.velun-config.json" >&2
    echo "FAIL: kill $i of $iterations left a record that does not load" >&2
    exit 1
  fi
done

if ! update >"$scratch/last.out" 2>&1; then
  cat "$scratch/last.out" >&2
  echo "FAIL: the update after $iterations kills did not recover" >&2
  exit 1
fi
grep -q "Your configuration and data have been preserved." "$scratch/last.out" ||
  { cat "$scratch/last.out" >&2; echo "FAIL: the last update did not say the files were preserved" >&2; exit 1; }
[ "$(cat "$install/.env")" = "$operator_env" ] && [ "$(cat "$install/velun.env")" = "$operator_velun_env" ] ||
  { echo "FAIL: the operator's files are not in the installation after the last update" >&2; exit 1; }
[ ! -e "$work/.velun-update.json" ] || { echo "FAIL: the last update left its note" >&2; exit 1; }
[ ! -e "$install.staging" ] || { echo "FAIL: the last update left its staged files" >&2; exit 1; }
echo "update: $iterations kills within ${span_ms} ms of a run, operator's files kept, last update recovered"
