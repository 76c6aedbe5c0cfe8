#!/usr/bin/env bash
# Update downtime with a changed image, on a private engine: from the first
# platform container stopping to the new one running, as the engine's own
# events time it. With `velun update` (download and pull before the stop)
# and in the old order (stop, download, up, which fetches the image while
# nothing runs), in one run, and prints the median and spread of each.
#
#   update-downtime.sh VELUN FAKE_GITHUB [PADDING_MB [RUNS]]
# As root, through tests/support/with-private-hosts.sh, like the e2e roads;
# never run by ctest. Each of RUNS rounds (default 3) measures both orders and
# a plain restart of the same release, the floor either order can reach.
# Nothing can be pulled here, so the "registry" is a saved image that a
# wrapper around the docker command loads whenever Compose is asked to pull or
# start and the image is missing: the cost of fetching the image (PADDING_MB,
# default 200, of incompressible data) is real disk and engine work, in
# whichever step of each order it falls.
set -euo pipefail

here=$(cd "$(dirname "$0")/../../tests/e2e" && pwd)
velun_bin=$1
fake_github_bin=$2
padding_mb=${3:-200}
runs=${4:-3}

# shellcheck source=tests/e2e/road-start.sh
source "$here/road-start.sh"

use_debian_docker_client
start_private_engine
install_compose_shim "$here/compose-plugin-shim.sh"
import_busybox_image "$image"

# The second release's image: the first one with a layer of padding on top.
release2="velun-e2e-busybox:release2"
head -c "$((padding_mb * 1024 * 1024))" /dev/urandom >"$E2E_ROOT/padding"
holder=$(docker create "$image" sleep 1)
docker cp "$E2E_ROOT/padding" "$holder:/padding" >/dev/null
docker commit "$holder" "$release2" >/dev/null
docker rm "$holder" >/dev/null
docker save -o "$E2E_ROOT/release2.tar" "$release2"
rm -f "$E2E_ROOT/padding"

# The "registry": `docker compose pull|up` loads the saved image first when the engine lacks it.
real_docker=$(command -v docker)
mkdir -p "$E2E_ROOT/wrapper"
cat >"$E2E_ROOT/wrapper/docker" <<WRAPPER
#!/usr/bin/env bash
if [ "\${1:-}" = compose ] && [[ " \$* " == *" pull "* || " \$* " == *" up "* ]] &&
   ! "$real_docker" image inspect "$release2" >/dev/null 2>&1 && grep -qs "$release2" compose.yaml; then
  "$real_docker" load -q -i "$E2E_ROOT/release2.tar" >/dev/null
fi
exec "$real_docker" "\$@"
WRAPPER
chmod +x "$E2E_ROOT/wrapper/docker"
export PATH="$E2E_ROOT/wrapper:$PATH"

published="$E2E_ROOT/published"
serve_deployment "$fake_github_bin" "$here/deployment" "$published"
use_private_home
cp "$published/compose.yaml" "$E2E_ROOT/compose.release-1.yaml"

"$velun_bin" --yes --base-url "$base_domain" --ip "$ip_address" install </dev/null >/dev/null 2>&1 ||
  fail "velun install failed"
sed -i "s|image: $image|image: $release2|" "$published/compose.yaml"
republish_deployment
docker image rm "$release2" >/dev/null

# downtime COMMAND...: runs it while the engine's events are watched; prints
# the time from the first container stopping to the last one starting, in ms.
downtime() {
  local events="$E2E_ROOT/events" watcher
  docker events --filter "$project_filter" --filter type=container --format '{{.TimeNano}} {{.Action}}' >"$events" &
  watcher=$!
  sleep 0.5
  "$@" </dev/null >"$E2E_ROOT/run.out" 2>&1 || { cat "$E2E_ROOT/run.out" >&2; kill "$watcher"; fail "$* failed"; }
  sleep 0.5
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  awk '$2 == "stop" || $2 == "die" || $2 == "kill" { if (!first) first = $1 }
       $2 == "start" { last = $1 }
       END { if (!first || !last) exit 1; printf "%d\n", (last - first) / 1000000 }' "$events" ||
    fail "no stop and start seen for: $*"
}

old_order() {
  plain_compose down || return 1
  cp "$published/compose.yaml" "$install_dir/compose.yaml"
  plain_compose up -d --remove-orphans
}

# The floor: the same release stopped and started again, its image present;
# what the stop and the start cost with nothing fetched in between.
restart() { plain_compose down && plain_compose up -d --remove-orphans; }

new_runs=() old_runs=() floor_runs=()
for _ in $(seq 1 "$runs"); do
  new_runs+=("$(downtime "$velun_bin" --yes --no-backup update --force)")
  docker image inspect "$release2" >/dev/null || fail "the update did not bring the new image"

  # Back to the first release, without its image, for the old order.
  "$velun_bin" --yes rollback </dev/null >/dev/null 2>&1 || fail "velun rollback failed"
  docker image rm "$release2" >/dev/null || fail "the new image is still in use after the rollback"
  cp "$E2E_ROOT/compose.release-1.yaml" "$install_dir/compose.yaml"
  old_runs+=("$(downtime old_order)")
  floor_runs+=("$(downtime restart)")

  # The first release again, as the record says, and the new image gone, for the next round.
  plain_compose down || fail "plain compose down failed"
  cp "$E2E_ROOT/compose.release-1.yaml" "$install_dir/compose.yaml"
  plain_compose up -d --remove-orphans || fail "plain compose up failed"
  docker image rm "$release2" >/dev/null || fail "the new image is still in use after going back"
done

# spread MS...: the median, and the fastest to the slowest.
spread() {
  local sorted
  sorted=$(printf '%s\n' "$@" | sort -n)
  printf 'median %5d ms (%d..%d ms)' "$(median "$@")" "$(head -1 <<<"$sorted")" "$(tail -1 <<<"$sorted")"
}

echo "Update downtime with a changed image (${padding_mb} MiB layer), first container stopped to started, ${runs} runs:"
echo "  velun update (download and pull first): $(spread "${new_runs[@]}")"
echo "  old order (stop, download, up):          $(spread "${old_runs[@]}")"
echo "  floor (stop and start, image present):   $(spread "${floor_runs[@]}")"
