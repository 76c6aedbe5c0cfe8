#!/usr/bin/env bash
# Backup and restore of a 1 GiB volume on a private engine: the program's own
# copy (bench_backup) against the plain pipeline `docker cp CONTAINER:/path - |
# zstd > FILE` (and `zstd -dc FILE | docker cp - CONTAINER:/`) in one run. Prints
# both throughputs, their ratio (goal: at least 0.9) and our peak memory
# (goal: under 64 MiB). Needs root; never run by ctest.
#
#   bench_backup.sh BENCH_BACKUP [MIB]
set -euo pipefail
bench=$1
mib=${2:-1024}
here=$(cd "$(dirname "$0")" && pwd)
e2e="$here/../../tests/e2e"
E2E_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/velun-bench-backup.XXXXXX")
# shellcheck source=tests/e2e/private-engine.sh
source "$e2e/private-engine.sh"
trap 'stop_private_engine; rm -rf "$E2E_ROOT"' EXIT
image=velun-e2e-busybox:local
use_debian_docker_client
start_private_engine
import_busybox_image "$image"

# Half random, half text-like, as a database's files are neither all one nor the other.
docker volume create bench_data >/dev/null
docker run --rm --network none -v bench_data:/data "$image" sh -c \
  "head -c $((mib / 2))m /dev/urandom >/data/random && yes 'row 42, some text, 3.14159' | head -c $((mib / 2))m >/data/text"
helper=$(docker create --network none --entrypoint /none -v bench_data:/velun-volume "$image")

# Each timed step starts with nothing waiting to be written: the volume just
# made, or the step before, would otherwise be flushed inside the next one's
# time (removing a container unmounts its file system, which syncs it).
settle() { sync; }

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
rate() { awk -v m="$mib" -v s="$1" 'BEGIN { printf "%.1f", m / s }'; }

settle
start=$(date +%s%N)
docker cp "$helper:/velun-volume" - | zstd -q >"$E2E_ROOT/plain.tar.zst"
plain_backup=$(seconds "$start" "$(date +%s%N)")

settle
ours=$("$bench" backup bench_data "$image" "$E2E_ROOT/ours.tar.zst")
ours_backup=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$ours")
ours_backup_rss=$(sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' <<<"$ours")

settle
start=$(date +%s%N)
zstd -dcq "$E2E_ROOT/plain.tar.zst" | docker cp - "$helper:/"
plain_restore=$(seconds "$start" "$(date +%s%N)")
docker rm -f "$helper" >/dev/null

settle
ours=$("$bench" restore "$E2E_ROOT/ours.tar.zst" "$image")
ours_verify=$(sed -n 's/^verify seconds=\([0-9.]*\).*/\1/p' <<<"$ours")
ours_restore=$(sed -n 's/^restore seconds=\([0-9.]*\).*/\1/p' <<<"$ours")
ours_restore_rss=$(sed -n 's/^restore .*peak_rss_kib=\([0-9]*\).*/\1/p' <<<"$ours")

echo "volume: $mib MiB (half random, half text)"
echo "backup:  ours $(rate "$ours_backup") MiB/s, docker cp | zstd $(rate "$plain_backup") MiB/s, ratio $(awk -v a="$plain_backup" -v b="$ours_backup" 'BEGIN { printf "%.2f", a / b }'), peak RSS $((ours_backup_rss / 1024)) MiB"
echo "archive: ours $(($(stat -c %s "$E2E_ROOT/ours.tar.zst") / 1048576)) MiB, plain $(($(stat -c %s "$E2E_ROOT/plain.tar.zst") / 1048576)) MiB"
echo "restore: ours $(rate "$ours_restore") MiB/s (after a verify pass of $(rate "$ours_verify") MiB/s), zstd -d | docker cp $(rate "$plain_restore") MiB/s, ratio $(awk -v a="$plain_restore" -v b="$ours_restore" 'BEGIN { printf "%.2f", a / b }'), peak RSS $((ours_restore_rss / 1024)) MiB"
