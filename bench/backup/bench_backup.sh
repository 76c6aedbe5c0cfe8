#!/usr/bin/env bash
# Backup and restore of a 1 GiB volume on a private engine: the program's own
# copy (bench_backup) against the plain pipeline `docker cp CONTAINER:/path - |
# zstd > FILE` (and `zstd -dc FILE | docker cp - CONTAINER:/`) in one run,
# ROUNDS times each, the two sides taking turns. Prints both median
# throughputs, the ratio of the medians (goal: at least 0.9) with the spread of
# the rounds' own ratios, and our peak memory (goal: under 64 MiB). One round
# alone swings by a tenth either way on a virtual disk. Needs root; never run
# by ctest.
#
#   bench_backup.sh BENCH_BACKUP [MIB [ROUNDS]]
set -euo pipefail
bench=$1
mib=${2:-1024}
rounds=${3:-5}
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

# Every round's figures, a line each: "<plain seconds> <our seconds> <our peak KiB>".
backups=() restores=()
for ((round = 1; round <= rounds; round++)); do
  # Neither side's time holds freeing the round before's archive.
  rm -f "$E2E_ROOT/plain.tar.zst" "$E2E_ROOT/ours.tar.zst"
  settle
  start=$(date +%s%N)
  docker cp "$helper:/velun-volume" - | zstd -q >"$E2E_ROOT/plain.tar.zst"
  plain=$(seconds "$start" "$(date +%s%N)")
  settle
  ours=$("$bench" backup bench_data "$image" "$E2E_ROOT/ours.tar.zst")
  backups+=("$plain $(sed -n 's/.*seconds=\([0-9.]*\).*peak_rss_kib=\([0-9]*\).*/\1 \2/p' <<<"$ours")")
done
docker rm -f "$helper" >/dev/null
archive_mib=$(($(stat -c %s "$E2E_ROOT/ours.tar.zst") / 1048576))
plain_mib=$(($(stat -c %s "$E2E_ROOT/plain.tar.zst") / 1048576))

for ((round = 1; round <= rounds; round++)); do
  helper=$(docker create --network none --entrypoint /none -v bench_data:/velun-volume "$image")
  settle
  start=$(date +%s%N)
  zstd -dcq "$E2E_ROOT/plain.tar.zst" | docker cp - "$helper:/"
  plain=$(seconds "$start" "$(date +%s%N)")
  docker rm -f "$helper" >/dev/null
  settle
  ours=$("$bench" restore "$E2E_ROOT/ours.tar.zst" "$image")
  verify=$(sed -n 's/^verify seconds=\([0-9.]*\).*/\1/p' <<<"$ours")
  restores+=("$plain $(sed -n 's/^restore seconds=\([0-9.]*\).*peak_rss_kib=\([0-9]*\).*/\1 \2/p' <<<"$ours") $verify")
done

# "ours MiB/s, plain MiB/s, ratio of the medians (the rounds' ratios from-to), peak RSS" of a set of rounds.
summary() {
  printf '%s\n' "$@" | awk -v m="$mib" '
    { plain[NR] = $1; ours[NR] = $2; ratio[NR] = $1 / $2; if ($3 > rss) rss = $3 }
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    END {
      p = median(plain, NR); o = median(ours, NR); median(ratio, NR)
      for (i = 1; i <= NR; i++) { if (i == 1 || ratio[i] < lo) lo = ratio[i]; if (ratio[i] > hi) hi = ratio[i] }
      printf "ours %.1f MiB/s, plain %.1f MiB/s, ratio %.2f (rounds %.2f to %.2f), peak RSS %d MiB", m / o, m / p, p / o, lo, hi, rss / 1024
    }'
}

# Each round's seconds (plain, ours), on standard error.
printf 'backup round: %s\n' "${backups[@]}" >&2
printf 'restore round: %s\n' "${restores[@]}" >&2
echo "volume: $mib MiB (half random, half text), $rounds rounds each"
echo "backup:  $(summary "${backups[@]}") [plain: docker cp | zstd]"
echo "archive: ours $archive_mib MiB, plain $plain_mib MiB"
echo "restore: $(summary "${restores[@]}") [plain: zstd -d | docker cp]"
