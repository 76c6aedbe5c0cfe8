#!/usr/bin/env bash
# Backup and restore on a real Docker engine, through the built `velun`:
# install, write a marker into a volume and a setting into .env, mount an
# external volume too, back up, remove everything (another application's
# volume stays), then restore into a new working directory as onto a new
# machine: the markers and the .env are back and the platform runs. Prints
# the wall time of each step and the archive's size.
#
#   backup-road.sh VELUN FAKE_GITHUB
# Run it through tests/support/with-private-hosts.sh: /etc/hosts must be a
# private copy. Exits 77 (skipped, with the reason) where no engine can start.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
velun_bin=$1
fake_github_bin=$2

# shellcheck source=tests/e2e/road-start.sh
source "$here/road-start.sh"

use_debian_docker_client
timed "engine start" start_private_engine
install_compose_shim "$here/compose-plugin-shim.sh"
timed "image import and probe run" import_busybox_image "$image"
published="$E2E_ROOT/published"
serve_deployment "$fake_github_bin" "$here/deployment" "$published"
use_private_home
velun=("$velun_bin" --yes)

# What only this installation holds: data in a volume, a setting in .env.
volume_marker() {
  docker run --rm --network none -v velun_postgres_data:/data "$image" cat /data/marker 2>/dev/null
}

run_step "velun install" 0 "${velun[@]}" --base-url "$base_domain" --ip "$ip_address" install
# A network the engine still defines when it stops, as a Compose file with
# networks leaves one: the cleanup fails the road if its bridge outlives the engine.
docker network create velun_e2e_leftover >/dev/null || fail "could not create a network on the engine"
expect_running 1
docker run --rm --network none -v velun_postgres_data:/data "$image" sh -c 'echo marker-7f3a >/data/marker' ||
  fail "could not write the marker into the volume"
echo "OPERATOR_SETTING=kept-by-backup" >>"$install_dir/.env"
# An external volume the Compose file mounts carries no project label, yet is
# the platform's: backed up, removed with it, restored. Another application's
# volume is neither.
docker volume create velun_e2e_shared >/dev/null
docker run --rm --network none -v velun_e2e_shared:/data "$image" sh -c 'echo shared-51c2 >/data/marker' ||
  fail "could not write the marker into the external volume"
docker volume create --label com.docker.compose.project=otherapp otherapp_db >/dev/null
sed -i 's|^      - postgres_data:/var/lib/postgresql/data$|&\n      - shared:/shared|' "$install_dir/compose.yaml"
printf '  shared:\n    external: true\n    name: velun_e2e_shared\n' >>"$install_dir/compose.yaml"
shared_marker() {
  docker run --rm --network none -v velun_e2e_shared:/data "$image" cat /data/marker 2>/dev/null
}

archive="$E2E_ROOT/archives/velun.tar.zst"
mkdir -p "$E2E_ROOT/archives"
run_step "velun backup" 0 "${velun[@]}" backup --output "$archive"
expect_file "$archive"
expect_running 1  # started again after the consistent copy
expect_output "velun backup" "Backup written to: $archive"
expect_output "velun backup" "Volumes: velun_clamav_db, velun_e2e_shared, velun_minio_data, velun_postgres_data"
[ "$(find "$E2E_ROOT/archives" -type f | wc -l)" -eq 1 ] || fail "the backup left more than its archive"

run_step "velun remove" 0 "${velun[@]}" remove
expect_running 0
expect_volumes absent
if docker volume inspect velun_e2e_shared >/dev/null 2>&1; then fail "the removal left the external volume"; fi
docker volume inspect otherapp_db >/dev/null 2>&1 || fail "the removal deleted another application's volume"
expect_absent "$install_dir"

# A new machine: a working directory that never held an installation.
new_work="$E2E_ROOT/new-machine/VELUN"
run_step "velun restore" 0 "${velun[@]}" --work-dir "$new_work" restore "$archive"
expect_running 1
expect_volumes present
[ "$(volume_marker)" = marker-7f3a ] || fail "the marker did not come back with the volume"
[ "$(shared_marker)" = shared-51c2 ] || fail "the external volume did not come back"
expect_contains "$new_work/ZiruRuvez/.env" "OPERATOR_SETTING=kept-by-backup"
expect_file "$new_work/ZiruRuvez/compose.yaml"
work_dir=$new_work
expect_record install_dir "$new_work/ZiruRuvez"
expect_absent "$new_work/.velun-restore.json"
expect_hosts_block "$ip_address" "$base_domain"
[ -z "$(docker ps -aq --filter label=com.quendal.velun.backup-helper)" ] || fail "a helper container was left behind"

# A damaged archive changes nothing on a running installation.
cp "$archive" "$E2E_ROOT/archives/damaged.tar.zst"
# Byte 200 turned into its complement: writing a fixed byte there left the
# archive whole whenever that byte was already the one written.
python3 -c '
import sys
with open(sys.argv[1], "r+b") as archive:
    archive.seek(200)
    byte = archive.read(1)[0]
    archive.seek(200)
    archive.write(bytes([byte ^ 0xFF]))
' "$E2E_ROOT/archives/damaged.tar.zst"
cmp -s "$archive" "$E2E_ROOT/archives/damaged.tar.zst" && fail "the damaged copy is the same as the archive"
run_step "velun restore (damaged)" 1 "${velun[@]}" --work-dir "$new_work" restore "$E2E_ROOT/archives/damaged.tar.zst"
expect_running 1
[ "$(volume_marker)" = marker-7f3a ] || fail "a refused restore changed the volume"

figures+=("$(printf '%-32s %6s KiB' "archive size" "$(($(stat -c %s "$archive") / 1024))")")
print_figures() {
  {
    echo "Wall time of each step:"
    printf '  %s\n' "${figures[@]}"
  } | tee ${VELUN_E2E_FIGURES:+"$VELUN_E2E_FIGURES"}
}
print_figures
echo "PASSED: backup, removal and restore onto a new working directory on a real Docker engine"
