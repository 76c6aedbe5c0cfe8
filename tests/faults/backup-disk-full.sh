#!/usr/bin/env bash
# A backup onto a filesystem that fills up part-way (a 6 MiB tmpfs in a private
# mount namespace, a volume of 16 MiB of random bytes): the backup fails, no
# partial file is left and the older snapshot beside it stays as it was. Then
# the free-space check: a volume the engine reports larger than the free space
# is refused before anything is written.
#
#   backup-disk-full.sh VELUN FAKE_DOCKER
set -euo pipefail
velun_bin=$1
fake_docker=$2
[ "$(id -u)" -eq 0 ] || {
  echo "SKIPPED: mounting a small filesystem needs root"
  exit 77
}
if [ -z "${VELUN_DISK_FULL_INSIDE:-}" ]; then
  exec env VELUN_DISK_FULL_INSIDE=1 unshare --mount --propagation private "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velun-disk-full.XXXXXX")
small="$scratch/small"
mkdir "$small"
trap 'umount "$small" 2>/dev/null || true; rm -rf "$scratch"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

volume_mib=16
# shellcheck source=tests/faults/backup-setup.sh
source "$here/backup-setup.sh"
mount -t tmpfs -o size=6m tmpfs "$small"
head -c 2M /dev/urandom >"$small/velun-older.tar.zst"
cp "$small/velun-older.tar.zst" "$scratch/older.copy"

status=0
"${velun[@]}" backup --output "$small/velun-new.tar.zst" >"$scratch/full.log" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "the backup onto a full disk ended with $status, not 1"
grep -q 'No space left on device' "$scratch/full.log" || fail "the failure does not say the disk is full: $(tail -n 3 "$scratch/full.log")"
left_behind() { find "$small" -mindepth 1 -printf '%f '; }
[ "$(left_behind)" = "velun-older.tar.zst " ] || fail "left behind: $(left_behind)"
cmp -s "$small/velun-older.tar.zst" "$scratch/older.copy" || fail "the older snapshot changed"
grep -q ' up -d' "$state/calls" || fail "the platform was not started again"

echo 100MB >"$state/df-size"
status=0
"${velun[@]}" backup --output "$small/velun-new.tar.zst" >"$scratch/check.log" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "a backup larger than the free space ended with $status, not 1"
grep -q 'not enough free space' "$scratch/check.log" || fail "the refusal does not say why: $(tail -n 3 "$scratch/check.log")"
[ "$(left_behind)" = "velun-older.tar.zst " ] || fail "left behind: $(left_behind)"
echo "PASSED: a full disk and a too-small one leave the older snapshot alone and nothing partial"
