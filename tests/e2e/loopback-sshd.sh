# shellcheck shell=bash
# Sourced by the remote-manager road: Debian's sshd on a loopback port, with a
# test user whose `docker` reaches the private engine, and an `ssh` first on
# PATH that knows the test key and the server's host key. Everything lives in
# $E2E_ROOT; the user exists only in the private copy of /etc that
# with-private-hosts.sh gives this mount namespace.

ssh_user=velun-ssh

# start_loopback_sshd SOCKET: sets $ssh_port and $SSHD_PID.
start_loopback_sshd() {
  local socket=$1 dir="$E2E_ROOT/sshd" tool
  for tool in /usr/sbin/sshd ssh ssh-keygen python3; do
    command -v "$tool" >/dev/null || skip_test "$tool is not installed (scripts/deps.sh test installs it)"
  done
  # Only inside the private mount namespace may /etc be written and /run be covered.
  require_private_hosts loopback-sshd.sh
  mkdir -p "$dir"
  chmod 0711 "$E2E_ROOT" "$dir" "$(dirname "$socket")"

  local uid=47811
  while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do uid=$((uid + 1)); done
  echo "$ssh_user:x:$uid:$uid:VELUN e2e:$dir:/bin/bash" >>/etc/passwd
  echo "$ssh_user:x:$uid:" >>/etc/group
  # The engine's socket, for this user alone besides root.
  chgrp "$uid" "$socket"
  chmod 0660 "$socket"

  # sshd insists on its privilege-separation directory, which this machine may
  # not have: a private /run gives it one without touching the real one.
  if [ ! -d /run/sshd ]; then
    mount -t tmpfs -o mode=0755 velun-e2e-run /run
    mkdir -m 0755 /run/sshd
  fi

  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/user_key"
  cp "$dir/user_key.pub" "$dir/authorized_keys"
  chmod 0644 "$dir/authorized_keys"
  ssh_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

  cat >"$dir/sshd_config" <<EOF
ListenAddress 127.0.0.1:$ssh_port
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
AllowUsers $ssh_user
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
SetEnv DOCKER_HOST=unix://$socket
LogLevel ERROR
EOF
  # docker runs `ssh ... docker system dial-stdio`; this ssh brings the key
  # and trusts exactly the test server.
  echo "[127.0.0.1]:$ssh_port $(cat "$dir/host_key.pub")" >"$dir/known_hosts"
  cat >"$dir/ssh_config" <<EOF
Host *
  IdentityFile $dir/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $dir/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
EOF
  printf '#!/bin/sh\nexec %s -F %s "$@"\n' "$(command -v ssh)" "$dir/ssh_config" >"$E2E_ROOT/bin/ssh"
  chmod 0755 "$E2E_ROOT/bin/ssh"

  /usr/sbin/sshd -D -e -f "$dir/sshd_config" 2>"$dir/sshd.log" &
  SSHD_PID=$!
  for _ in $(seq 1 50); do
    if ssh -p "$ssh_port" "$ssh_user@127.0.0.1" true 2>/dev/null; then return 0; fi
    kill -0 "$SSHD_PID" 2>/dev/null || break
    sleep 0.2
  done
  echo "sshd did not answer; its log:"
  sed 's/^/  /' "$dir/sshd.log"
  ssh -p "$ssh_port" "$ssh_user@127.0.0.1" true || true
  skip_test "sshd cannot start on a loopback port here"
}

stop_loopback_sshd() {
  [ -n "${SSHD_PID:-}" ] || return 0
  kill -TERM "$SSHD_PID" 2>/dev/null || true
  wait "$SSHD_PID" 2>/dev/null || true
  SSHD_PID=
}
