#!/usr/bin/env bash
# Kills `velun install` over an existing installation with SIGKILL at random
# moments, a bounded number of times, against the fake GitHub and a fake
# docker. After every kill the operator's .env and velun.env must be whole in
# the installation directory (the new files take their places one rename each,
# the environment files already carried over), every deployment file must be
# there, and the record must load. A last install, not killed, must succeed,
# keep the operator's files and leave no staged files behind.
#
#   kill-install-again.sh VELUN FAKE_GITHUB FAKE_PROGRAM DEPLOYMENT_DIR [ITERATIONS]
# Runs only under tests/support/with-private-hosts.sh (the install writes /etc/hosts).
set -euo pipefail
velun=$1
fake_github=$2
fake_program=$3
deployment=$4
iterations=${5:-30}
here=$(cd "$(dirname "$0")" && pwd)

loop_name=kill-install-again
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

install_again() { "$velun" --yes --work-dir "$work" install </dev/null; }

install_again >"$scratch/first.out" 2>&1 || { cat "$scratch/first.out" >&2; fail "the first install failed"; }
printf '%s\n' "$operator_env" >"$install/.env"
printf '%s\n' "$operator_velun_env" >"$install/velun.env"

# One uninterrupted run over the installation sets the range the kills fall in.
start=$(date +%s%N)
install_again >"$scratch/again.out" 2>&1 || { cat "$scratch/again.out" >&2; fail "the second install failed"; }
span_ms=$(( ($(date +%s%N) - start) / 1000000 + 1 ))

for ((i = 1; i <= iterations; i++)); do
  # velun itself in the background, not a subshell around it, so the kill reaches it.
  "$velun" --yes --work-dir "$work" install </dev/null >"$scratch/run.out" 2>&1 &
  pid=$!
  delay=$((RANDOM % span_ms))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ "$(cat "$install/.env" 2>/dev/null)" != "$operator_env" ] ||
     [ "$(cat "$install/velun.env" 2>/dev/null)" != "$operator_velun_env" ]; then
    cat "$scratch/run.out" >&2
    ls -la "$work" "$install" >&2 || true
    fail "kill $i of $iterations lost the operator's .env or velun.env"
  fi
  [ -f "$install/compose.yaml" ] || { ls -la "$install" >&2; fail "kill $i of $iterations left no compose.yaml"; }
  "$velun" --work-dir "$work" status >"$scratch/status.out" 2>&1 </dev/null || true
  grep -q "^Installation Directory: $install\$" "$scratch/status.out" ||
    { cat "$scratch/status.out" >&2; fail "kill $i of $iterations left a record that does not load"; }
done

install_again >"$scratch/last.out" 2>&1 || { cat "$scratch/last.out" >&2; fail "the install after $iterations kills failed"; }
if [ "$(cat "$install/.env")" != "$operator_env" ] || [ "$(cat "$install/velun.env")" != "$operator_velun_env" ]; then
  fail "the operator's files are not in the installation after the last install"
fi
[ ! -e "$install.staging" ] || fail "the last install left its staged files"
echo "install again: $iterations kills within ${span_ms} ms of a run, operator's files kept"
