# shellcheck shell=bash
# Sourced by the end-to-end road: a Docker engine of the test's own (Debian's
# dockerd on a private socket and data root), the Compose plugin shim and a
# busybox image imported locally, since nothing can be pulled here.
# Every function expects $E2E_ROOT, a scratch directory the caller removes.

# Prints the reason and leaves with CTest's skip code. CTest shows no output of
# a skipped test, so the reason also goes where the figures would have been.
skip_test() {
  echo "SKIPPED: $*" | tee ${VELUN_E2E_FIGURES:+"$VELUN_E2E_FIGURES"}
  exit 77
}

# Debian's client, where there is one, so the test sees what a Debian machine has.
use_debian_docker_client() {
  mkdir -p "$E2E_ROOT/bin"
  if [ -x /usr/bin/docker ]; then ln -sf /usr/bin/docker "$E2E_ROOT/bin/docker"; fi
  export PATH="$E2E_ROOT/bin:$PATH"
}

install_compose_shim() {
  export DOCKER_CONFIG="$E2E_ROOT/docker-config"
  mkdir -p "$DOCKER_CONFIG/cli-plugins"
  install -m 0755 "$1" "$DOCKER_CONFIG/cli-plugins/docker-compose"
}

start_private_engine() {
  [ "$(id -u)" -eq 0 ] || skip_test "dockerd needs root; this test runs as $(id -un)"
  local tool
  for tool in dockerd containerd runc docker docker-compose busybox chrt; do
    command -v "$tool" >/dev/null || skip_test "$tool is not installed (scripts/deps.sh test installs it)"
  done
  local engine="$E2E_ROOT/engine"
  mkdir -p "$engine"
  # Its own containerd namespaces too, named after the scratch directory: where
  # the machine runs a containerd of its own, every engine started here shares
  # it, and neither an engine already running nor another road's engine (the
  # roads run side by side) may see this one's containers.
  local namespace="velun-e2e-${E2E_ROOT##*.}"
  # At the ordinary policy whatever the caller's (a timing run under chrt):
  # the runtime cannot put a real-time task into a container's cgroup.
  chrt --other 0 dockerd --host "unix://$engine/docker.sock" --data-root "$engine/data" --exec-root "$engine/exec" \
    --pidfile "$engine/docker.pid" --storage-driver=vfs --iptables=false --ip6tables=false --bridge=none \
    --containerd-namespace "$namespace" --containerd-plugins-namespace "$namespace-plugins" \
    >"$engine/dockerd.log" 2>&1 &
  ENGINE_PID=$!
  # Nothing from the caller's environment may point the clients elsewhere.
  unset DOCKER_CONTEXT DOCKER_TLS_VERIFY DOCKER_CERT_PATH
  export DOCKER_HOST="unix://$engine/docker.sock"
  for _ in $(seq 1 60); do
    if docker version >/dev/null 2>&1; then return 0; fi
    if ! kill -0 "$ENGINE_PID" 2>/dev/null; then break; fi
    sleep 0.5
  done
  echo "dockerd did not come up; the end of its log:"
  tail -n 15 "$engine/dockerd.log" | sed 's/^/  /'
  skip_test "dockerd cannot start on this machine"
}

# Fails, naming them, when the engine's networks left bridges on the host.
stop_private_engine() {
  [ -n "${ENGINE_PID:-}" ] || return 0
  # Each bridge network the engine still defines when it stops leaves its
  # bridge on the host; a few dozen runs later no address pool is left for
  # `compose up`. So the containers go, then the networks, then the engine.
  local networks
  networks=$(docker network ls --no-trunc -q --filter driver=bridge 2>/dev/null || true)
  docker ps -aq 2>/dev/null | xargs -r docker rm -f >/dev/null 2>&1 || true
  docker network prune -f >/dev/null 2>&1 || true
  kill -TERM "$ENGINE_PID" 2>/dev/null || true
  for _ in $(seq 1 40); do
    kill -0 "$ENGINE_PID" 2>/dev/null || break
    sleep 0.25
  done
  kill -KILL "$ENGINE_PID" 2>/dev/null || true
  wait "$ENGINE_PID" 2>/dev/null || true
  ENGINE_PID=
  # Mounts the engine left under the scratch directory would stop its removal.
  local mount_point
  for mount_point in $(awk -v root="$E2E_ROOT/" 'index($2, root) == 1 { print $2 }' /proc/mounts | sort -r); do
    umount -l "$mount_point" 2>/dev/null || true
  done
  # Only this engine's own bridges are looked for: other roads run beside this one.
  local id left=()
  for id in $networks; do
    if ip link show "br-${id:0:12}" >/dev/null 2>&1; then left+=("br-${id:0:12}"); fi
  done
  [ ${#left[@]} -eq 0 ] && return 0
  echo "FAILED: the engine's networks left bridges on the host: ${left[*]}"
  for id in "${left[@]}"; do ip link delete "$id" 2>/dev/null || true; done
  return 1
}

# The image the deployment's compose.yaml names: a root file system holding
# Debian's static busybox and the applets the service uses.
import_busybox_image() {
  local rootfs="$E2E_ROOT/rootfs"
  mkdir -p "$rootfs/bin"
  cp "$(command -v busybox)" "$rootfs/bin/busybox"
  local applet
  for applet in sh sleep cat ls env; do ln -sf busybox "$rootfs/bin/$applet"; done
  tar -C "$rootfs" -cf "$E2E_ROOT/rootfs.tar" .
  docker import "$E2E_ROOT/rootfs.tar" "$1" >/dev/null
  # An engine that starts but cannot run a container (no cgroups, a seccomp
  # wall) says nothing about this program: that too is a machine that cannot
  # take the test.
  local refusal
  if ! refusal=$(docker run --rm --network none "$1" sh -c "exit 0" 2>&1); then
    echo "docker run said: $refusal"
    skip_test "the engine started but cannot run a container here"
  fi
}
