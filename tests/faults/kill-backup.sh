#!/usr/bin/env bash
# Kills `velun backup` and `velun restore` with SIGKILL at random moments, a
# bounded number of times, against the fake docker of the backup tests. After
# every kill: an archive at the final name passes verification, and without a
# restore journal the volume is whole (as a complete restore leaves it) and the
# installation's files are in place. A last restore and a last backup, not
# killed, must succeed.
#
#   kill-backup.sh VELUN BACKUP_VERIFY FAKE_DOCKER [ITERATIONS]
# Runs only under tests/support/with-private-hosts.sh (the restore writes /etc/hosts).
set -euo pipefail
velun_bin=$1
verify=$2
fake_docker=$3
iterations=${4:-30}
here=$(cd "$(dirname "$0")" && pwd)

loop_name=kill-backup
# shellcheck source=tests/faults/loop-start.sh
source "$here/loop-start.sh"

volume_mib=24
# shellcheck source=tests/faults/backup-setup.sh
source "$here/backup-setup.sh"

# A sound archive to restore from, and what a complete restore gives the volume.
"${velun[@]}" backup --output "$scratch/good.tar.zst" >"$scratch/first-backup.log" 2>&1 ||
  fail "the first backup failed: $(tail -n 3 "$scratch/first-backup.log")"
"${velun[@]}" restore "$scratch/good.tar.zst" >"$scratch/first-restore.log" 2>&1 ||
  fail "the first restore failed: $(tail -n 3 "$scratch/first-restore.log")"
cp "$state/restored-velun_data.tar" "$scratch/whole-volume.tar"
[ -s "$scratch/whole-volume.tar" ] || fail "the first restore gave the volume nothing"

journal="$work/.velun-restore.json"
snapshot="$scratch/snapshots/velun.tar.zst"
mkdir -p "$scratch/snapshots"
kills=0 journals=0
for ((i = 1; i <= iterations; i++)); do
  if ((RANDOM % 2)); then
    what=backup
    "${velun[@]}" backup --output "$snapshot" >"$scratch/run.log" 2>&1 &
  else
    what=restore
    "${velun[@]}" restore "$scratch/good.tar.zst" >"$scratch/run.log" 2>&1 &
  fi
  pid=$!
  sleep "$((RANDOM % 2)).$((RANDOM % 100))"
  if kill -KILL "$pid" 2>/dev/null; then kills=$((kills + 1)); fi
  wait "$pid" 2>/dev/null || true
  # The fake's copy ends once the killed writer's pipe closes.
  sleep 0.2
  if [ -e "$snapshot" ]; then
    "$verify" "$snapshot" || fail "run $i ($what): the archive at its final name fails verification"
  fi
  if [ -e "$journal" ]; then
    journals=$((journals + 1))
  else
    cmp -s "$state/restored-velun_data.tar" "$scratch/whole-volume.tar" ||
      fail "run $i ($what): the volume is half-restored and no journal says so"
    grep -qx 'OPERATOR_SECRET=kept' "$install/.env" ||
      fail "run $i ($what): the installation's .env is not in place and no journal says so"
  fi
done

"${velun[@]}" restore "$scratch/good.tar.zst" >"$scratch/last-restore.log" 2>&1 ||
  fail "the restore after the kills failed: $(tail -n 5 "$scratch/last-restore.log")"
[ ! -e "$journal" ] || fail "a finished restore left its journal"
cmp -s "$state/restored-velun_data.tar" "$scratch/whole-volume.tar" || fail "the last restore left the volume different"
if grep -q 'interrupted' "$scratch/last-restore.log"; then echo "the last restore named the interrupted one"; fi
"${velun[@]}" backup --output "$snapshot" >"$scratch/last-backup.log" 2>&1 ||
  fail "the backup after the kills failed: $(tail -n 5 "$scratch/last-backup.log")"
"$verify" "$snapshot" || fail "the last backup does not verify"
echo "PASSED: $iterations runs, $kills killed, $journals left a restore journal"
