#!/usr/bin/env bash
# How long `velun start` takes to say "Platform ready" once the last service
# has turned healthy. A stand-in docker on PATH lists the one service as
# starting until this script flips the listing to healthy at a moment it
# notes; the figure is from that moment to the line reaching velun's output.
# Goal: under 1 s.
#
#   bench_readiness.sh VELUN [RUNS]
set -euo pipefail

velun_bin=$(realpath "$1")
runs=${2:-5}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velun-bench-readiness.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/VELUN/ZiruRuvez"
for name in compose.yaml .env velun.env; do echo "# bench" >"$scratch/VELUN/ZiruRuvez/$name"; done
# 127.0.0.3: nothing answers HTTPS there, so the admin probe is refused at once.
printf '{\n  "install_dir": "%s",\n  "base_url": "bench.test",\n  "ip_address": "127.0.0.3",\n  "version": "latest",\n  "docker_context": "native"\n}\n' \
  "$scratch/VELUN/ZiruRuvez" >"$scratch/VELUN/.velun-config.json"

listing="$scratch/listing"
line() {
  printf '{"Names":"velun-db-1","Image":"busybox","State":"running","Status":"%s","Labels":"com.docker.compose.service=db","Ports":"","RunningFor":"1 second ago"}\n' "$1"
}
# Replaced whole, so a listing in progress never reads half of one.
list() { line "$1" >"$listing.new" && mv -f "$listing.new" "$listing"; }

cat >"$scratch/bin/docker" <<SCRIPT
#!/usr/bin/env bash
case " \$* " in
  *" compose version"*) echo "Docker Compose version v2.24.0" ;;
  *" ps "*) cat "$listing" ;;
esac
exit 0
SCRIPT
chmod +x "$scratch/bin/docker"
export PATH="$scratch/bin:$PATH"
unset DOCKER_HOST DOCKER_CONTEXT VELUN_DOCKER_CONTEXT

now_ms() { echo $(( ${EPOCHREALTIME/./} / 1000 )); }

figures=()
for run in $(seq 1 "$runs"); do
  list "Up 1 second (health: starting)"
  flipped=
  reported=
  # The output is read as it comes; the listing flips once velun is seen waiting.
  while IFS= read -r output; do
    if [ -z "$flipped" ] && [[ $output == *"waiting for db: starting"* ]]; then
      sleep 0.3  # well inside a wait, not at its start
      list "Up 2 seconds (healthy)"
      flipped=$(now_ms)
    elif [[ $output == *"Platform ready in "* ]]; then
      reported=$(now_ms)
    fi
  done < <("$velun_bin" --yes --work-dir "$scratch/VELUN" --wait-timeout 30 start 2>&1 </dev/null)
  if [ -z "$flipped" ] || [ -z "$reported" ]; then
    echo "FAILED, no figure: run $run did not wait, or did not report ready" >&2
    exit 1
  fi
  figures+=($((reported - flipped)))
done

sorted=$(printf '%s\n' "${figures[@]}" | sort -n)
median=$(sed -n "$(((runs + 1) / 2))p" <<<"$sorted")
worst=$(tail -n 1 <<<"$sorted")
echo "last service healthy -> 'Platform ready' reported, $runs runs: median ${median} ms, worst ${worst} ms (goal < 1000 ms)"
echo "  each run: ${figures[*]} ms"
