#!/usr/bin/env bash
# Kills the hosts write or the record save (fault_writer) with SIGKILL at random
# moments, a bounded number of times, and checks after each kill that the file
# holds one whole version, old or new, with its mode.
#
#   kill-writes.sh FAULT_WRITER hosts|record [ITERATIONS]
set -euo pipefail
writer=$1
what=$2
iterations=${3:-40}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velun-kill-writes.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

case "$what" in
  hosts)
    printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost\n# kept byte for byte\n' >"$scratch/original"
    cp "$scratch/original" "$scratch/hosts"
    target=("$scratch/hosts")
    check=(check-hosts "$scratch/hosts" "$scratch/original")
    ;;
  record)
    "$writer" record "$scratch" & pid=$!
    until [ -f "$scratch/.velun-config.json" ]; do sleep 0.01; done
    kill -9 "$pid"; wait "$pid" 2>/dev/null || true
    target=("$scratch")
    check=(check-record "$scratch")
    ;;
  *) echo "usage: kill-writes.sh FAULT_WRITER hosts|record [ITERATIONS]" >&2; exit 2 ;;
esac

for ((i = 1; i <= iterations; i++)); do
  "$writer" "$what" "${target[@]}" &
  pid=$!
  # From before the first write is done to well into the loop.
  sleep "0.$(printf '%03d' $((RANDOM % 80 + 1)))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ! "$writer" "${check[@]}"; then
    echo "FAIL: kill $i of $iterations left a partial $what file" >&2
    exit 1
  fi
done
leftovers=$(find "$scratch" -name '*.tmp-*' | wc -l)
echo "$what: $iterations kills, every file whole; $leftovers temporary files left by the kills"
