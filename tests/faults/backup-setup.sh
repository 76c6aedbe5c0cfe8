# shellcheck shell=bash
# Sourced by the backup fault loops: an installation in $scratch/VELUN with its
# record, and the fake docker of the backup tests first on PATH, serving one
# volume of random (incompressible) bytes. Expects $scratch, $fake_docker and
# $volume_mib; sets $work, $install, $state and the velun command line $velun.
work="$scratch/VELUN"
install="$work/ZiruRuvez"
state="$scratch/docker"
mkdir -p "$install" "$state/bin" "$scratch/tree/velun-volume/base"
printf 'services: {}\n' >"$install/compose.yaml"
printf 'OPERATOR_SECRET=kept\n' >"$install/.env"
printf 'VELUN_LOG_LEVEL=info\n' >"$install/velun.env"
printf '{"install_dir":"%s","base_url":"velun.test","ip_address":"127.0.0.2","version":"latest","docker_context":"native"}\n' \
  "$install" >"$work/.velun-config.json"
ln -s "$fake_docker" "$state/bin/docker"
: >"$state/calls"
: >"$state/failures"
echo velun_data >"$state/volumes"
head -c "${volume_mib}M" /dev/urandom >"$scratch/tree/velun-volume/base/table"
echo marker >"$scratch/tree/velun-volume/marker"
tar -C "$scratch/tree" -cf "$state/vol-velun_data.tar" velun-volume
export PATH="$state/bin:$PATH"
unset VELUN_DOCKER_CONTEXT
velun=("$velun_bin" --yes --work-dir "$work")
