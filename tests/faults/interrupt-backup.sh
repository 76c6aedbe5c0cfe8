#!/usr/bin/env bash
# Interrupts `velun backup` at random moments, a bounded number of times,
# against the fake docker of the backup tests: SIGINT to its whole process
# group as Ctrl-C at a terminal sends it (half the time twice), or SIGTERM to
# it alone as `kill` does. After every run: velun has ended by itself, the
# platform runs (a stop was followed by a start), every helper container made
# was removed, no partial archive is left, and an archive at the final name
# passes verification. Never SIGKILL: the kill loop of backups does that.
#
#   interrupt-backup.sh VELUN BACKUP_VERIFY FAKE_DOCKER [ITERATIONS]
# Runs only under tests/support/with-private-hosts.sh, as the other loops do.
set -euo pipefail
velun_bin=$1
verify=$2
fake_docker=$3
iterations=${4:-20}
here=$(cd "$(dirname "$0")" && pwd)

loop_name=interrupt-backup
# shellcheck source=tests/faults/loop-start.sh
source "$here/loop-start.sh"

volume_mib=24
# shellcheck source=tests/faults/backup-setup.sh
source "$here/backup-setup.sh"

# The copy takes a moment, so that about half the interruptions land in it
# and the rest in the steps around it.
echo 0.3 >"$state/cp-delay"
archives="$scratch/archives"
mkdir -p "$archives"
archive="$archives/velun.tar.zst"
interrupted=0
for ((i = 1; i <= iterations; i++)); do
  rm -f "$archive"
  : >"$state/calls"
  # A session of its own, so that its process group is velun's and its children's alone.
  setsid "${velun[@]}" backup --output "$archive" >"$scratch/run.log" 2>&1 &
  pid=$!
  sleep "0.$((RANDOM % 60))"
  if ((i % 2)); then
    signal=INT
    kill -INT -- "-$pid" 2>/dev/null || true
    if ((RANDOM % 2)); then
      sleep "0.0$((RANDOM % 10))"
      kill -INT -- "-$pid" 2>/dev/null || true
    fi
  else
    signal=TERM
    kill -TERM "$pid" 2>/dev/null || true
  fi
  status=0
  for ((tick = 0; tick < 300; tick++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL -- "-$pid" 2>/dev/null || true
    fail "run $i (SIG$signal): velun did not end within 30 s of the interruption"
  fi
  wait "$pid" || status=$?
  if ((status == 128 + $(kill -l "$signal"))); then
    # Ended by the signal itself: only before velun takes it, at its very start.
    [ ! -s "$state/calls" ] || fail "run $i (SIG$signal): velun was killed by the signal after it began: $(tr '\n' ';' <"$state/calls")"
    continue
  fi
  if ((status != 0)); then
    interrupted=$((interrupted + 1))
    grep -q 'interrupted' "$scratch/run.log" ||
      fail "run $i (SIG$signal): velun failed without saying it was interrupted: $(tail -n 3 "$scratch/run.log")"
  fi
  # The fake records each call as it starts; the putting back is done once velun has ended.
  created=$(grep -c '^create ' "$state/calls" || true)
  removed=$(grep -c '^rm -f ' "$state/calls" || true)
  ((created == removed)) ||
    fail "run $i (SIG$signal): $created helper containers made, $removed removed; calls: $(tr '\n' ';' <"$state/calls")"
  # An interruption before the stop leaves no down (nor up) to find: no match is an answer, not a failure.
  last_down=$({ grep -n ' down$' "$state/calls" || true; } | tail -n 1 | cut -d: -f1)
  last_up=$({ grep -n ' up -d' "$state/calls" || true; } | tail -n 1 | cut -d: -f1)
  if [ -n "$last_down" ] && { [ -z "$last_up" ] || ((last_up < last_down)); }; then
    fail "run $i (SIG$signal): the platform was stopped and not started again: $(tail -n 3 "$scratch/run.log")"
  fi
  if compgen -G "$archives/*partial*" >/dev/null; then fail "run $i (SIG$signal): a partial archive was left"; fi
  if [ -e "$archive" ]; then
    "$verify" "$archive" || fail "run $i (SIG$signal): the archive at its final name fails verification"
  fi
done

"${velun[@]}" backup --output "$archive" >"$scratch/last-backup.log" 2>&1 ||
  fail "the backup after the interruptions failed: $(tail -n 5 "$scratch/last-backup.log")"
"$verify" "$archive" || fail "the last backup does not verify"
echo "PASSED: $iterations runs, $interrupted ended interrupted"
