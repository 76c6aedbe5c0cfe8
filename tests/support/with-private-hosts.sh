#!/usr/bin/env bash
# Runs a command in a private mount namespace whose /etc is a throw-away copy
# of the machine's, so that tests exercise the real /etc/hosts path (and the
# temporary files an atomic write makes beside it) without touching the
# machine's own /etc. Exports VELUN_PRIVATE_ETC (the copy) and
# VELUN_PRIVATE_HOSTS (the file that /etc/hosts is inside the namespace).
# Exits 77 (mark the test SKIP_RETURN_CODE 77) when no namespace can be made.
#
#   with-private-hosts.sh [--hosts-file-mount] COMMAND [ARG...]
#       --hosts-file-mount: /etc/hosts is in addition a file bind-mounted over
#       the copy's, as in a container, so it cannot be renamed over.
#   with-private-hosts.sh --check
#       exits 0 when /etc and /etc/hosts here are the private copies, else
#       prints why not and exits 1 (the same rule as test_support::privateEtcProblem).
set -euo pipefail

# Same device and inode: a bind mount shows the copy's own. A variable that
# names the machine's own /etc (or a link to it) proves nothing.
check_private_etc() {
  local etc=${VELUN_PRIVATE_ETC:-} hosts=${VELUN_PRIVATE_HOSTS:-}
  if [ -z "$etc" ] || [ -z "$hosts" ]; then
    echo "VELUN_PRIVATE_ETC or VELUN_PRIVATE_HOSTS is not set (run under with-private-hosts.sh)"
    return 1
  fi
  if [ "$(realpath -m "$etc")" = /etc ] || [ "$(realpath -m "$hosts")" = /etc/hosts ]; then
    echo "VELUN_PRIVATE_ETC or VELUN_PRIVATE_HOSTS names the machine's own /etc"
    return 1
  fi
  if [ ! /etc -ef "$etc" ] || [ ! /etc/hosts -ef "$hosts" ]; then
    echo "/etc or /etc/hosts is not the private copy (run under with-private-hosts.sh)"
    return 1
  fi
}

if [ "${1:-}" = --check ]; then
  check_private_etc >&2
  exit
fi

if [ "${VELUN_IN_PRIVATE_HOSTS:-}" != 1 ]; then
  file_mount=0
  if [ "${1:-}" = --hosts-file-mount ]; then
    file_mount=1
    shift
  fi
  if ! unshare --mount true 2>/dev/null; then
    echo "SKIPPED: cannot create a private mount namespace here (needs root or user namespaces)" >&2
    exit 77
  fi
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/velun-etc.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  # The whole directory, so that everything the programs under test read is
  # there, and whatever they write (temporary files included) stays in the copy.
  cp -a /etc "$scratch/etc"
  hosts="$scratch/etc/hosts"
  rm -f "$hosts"  # a link would lead writes back out of the copy
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost\n' >"$hosts"
  chmod 0644 "$hosts"
  if [ "$file_mount" = 1 ]; then
    hosts="$scratch/hosts"
    cp -p "$scratch/etc/hosts" "$hosts"
  fi
  status=0
  VELUN_IN_PRIVATE_HOSTS=1 VELUN_PRIVATE_ETC="$scratch/etc" VELUN_PRIVATE_HOSTS="$hosts" \
    unshare --mount --propagation private "$0" "$@" || status=$?
  exit "$status"
fi

mount --bind "$VELUN_PRIVATE_ETC" /etc
if [ "$VELUN_PRIVATE_HOSTS" != "$VELUN_PRIVATE_ETC/hosts" ]; then
  mount --bind "$VELUN_PRIVATE_HOSTS" /etc/hosts
fi
if ! reason=$(check_private_etc); then
  echo "with-private-hosts.sh: $reason" >&2
  exit 1
fi
exec "$@"
