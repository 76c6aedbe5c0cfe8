#!/usr/bin/env bash
# How long `velun doctor` takes on a healthy installation: a fake docker that
# answers at once, the hosts block in a private /etc, and (where one can be
# made) a network namespace of its own with an HTTPS responder for the admin
# address. Prints the median and the slowest of
# ten runs; the goal is under 2 s.
#
#   bench/doctor/bench-doctor.sh build/bin/velun
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
velun=$(realpath "${1:?usage: bench-doctor.sh PATH-TO-VELUN}")

if [ "${VELUN_IN_PRIVATE_HOSTS:-}" != 1 ]; then
  exec "$root/tests/cli/in-private-network.sh" "$root/tests/support/with-private-hosts.sh" "$0" "$velun"
fi
"$root/tests/support/with-private-hosts.sh" --check

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velun-bench-doctor.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
work=$scratch/VELUN
mkdir -p "$work/ZiruRuvez" "$scratch/bin"
for file in compose.yaml .env velun.env; do echo "A=1" >"$work/ZiruRuvez/$file"; done
printf '{\n  "install_dir": "%s",\n  "base_url": "velun.test",\n  "ip_address": "127.0.0.1",\n  "version": "latest",\n  "docker_context": "native"\n}\n' \
  "$work/ZiruRuvez" >"$work/.velun-config.json"
names="velun.test"
for service in admin chat devices hub login profile studio api-minio; do names+=" $service.velun.test"; done
printf '# VELUN START\n127.0.0.1    %s\n# VELUN END\n' "$names" >>/etc/hosts

ln -s "$root/tests/support/fakes/fake-program" "$scratch/bin/docker"
now=$(date -u +%Y-%m-%dT%H:%M:%SZ)
printf '{"ServerVersion":"27.3.1","DockerRootDir":"%s","SystemTime":"%s"}\n' "$scratch" "$now" >"$scratch/info.json"
touch "$scratch/ps.json"
printf 'docker\tinfo *\t0\t<%s\ndocker\tcompose version\t0\tDocker Compose version v2.29.7\ndocker\tps *\t0\t<%s\n' \
  "$scratch/info.json" "$scratch/ps.json" >"$scratch/rules"
# The admin address: an HTTPS responder on 443, where this namespace is ours.
if [ -n "${VELUN_PRIVATE_NETWORK:-}" ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=admin.velun.test -days 90 \
    -keyout "$scratch/key.pem" -out "$scratch/cert.pem" 2>/dev/null
  openssl s_server -accept 443 -cert "$scratch/cert.pem" -key "$scratch/key.pem" -www -quiet </dev/null >/dev/null 2>&1 &
  responder=$!
  trap 'kill $responder 2>/dev/null; rm -rf "$scratch"' EXIT
  for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/443) 2>/dev/null && break; sleep 0.03; done
  # The engine lists it as the platform's proxy, which publishes port 443.
  printf '%s\n' '{"Names":"velun-proxy-1","State":"running","Ports":"0.0.0.0:443->443/tcp","Labels":"com.docker.compose.service=proxy"}' >"$scratch/ps.json"
fi
export VELUN_FAKE_RULES=$scratch/rules PATH=$scratch/bin:$PATH
unset DOCKER_HOST VELUN_DOCKER_CONTEXT

times=()
for _ in 1 2 3 4 5 6 7 8 9 10; do
  start=$(date +%s%N)
  if ! "$velun" doctor --work-dir "$work" >"$scratch/out" 2>&1; then
    echo "FAILED, no figures: velun doctor found a failure on the healthy installation:" >&2
    cat "$scratch/out" >&2
    exit 1
  fi
  times+=($((($(date +%s%N) - start) / 1000000)))
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | sed -n 5p)
slowest=$(echo "$sorted" | tail -1)
echo "velun doctor, healthy installation, 10 runs: median ${median} ms, slowest ${slowest} ms (goal: under 2000 ms)"
