#!/usr/bin/env bash
# Runs a command in a private mount namespace where /etc/hosts is a temporary
# copy, so that tests can exercise the real /etc/hosts path without touching
# the machine's own file. The copy's path is exported as VELUN_PRIVATE_HOSTS.
# Exits 77 (mark the test SKIP_RETURN_CODE 77) when no namespace can be made.
set -euo pipefail
if [ "${VELUN_IN_PRIVATE_HOSTS:-}" != 1 ]; then
  copy=$(mktemp "${TMPDIR:-/tmp}/velun-hosts.XXXXXX")
  trap 'rm -f "$copy"' EXIT
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost\n' >"$copy"
  if ! unshare --mount true 2>/dev/null; then
    echo "SKIPPED: cannot create a private mount namespace here (needs root or user namespaces)" >&2
    exit 77
  fi
  status=0
  VELUN_IN_PRIVATE_HOSTS=1 VELUN_PRIVATE_HOSTS="$copy" unshare --mount --propagation private "$0" "$@" || status=$?
  exit "$status"
fi
mount --bind "$VELUN_PRIVATE_HOSTS" /etc/hosts
exec "$@"
