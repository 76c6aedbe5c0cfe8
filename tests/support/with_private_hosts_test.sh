#!/usr/bin/env bash
# with-private-hosts.sh gives the command a private copy of the whole /etc:
# files made there (an atomic write's temporary file) never reach the machine's
# /etc, /etc/hosts is the small private file, --check agrees inside and refuses
# outside, and --hosts-file-mount makes /etc/hosts a mount point of its own.
set -euo pipefail
wrapper=$(cd "$(dirname "$0")" && pwd)/with-private-hosts.sh
probe=".velun-private-etc-probe-$$"
fail() { echo "FAIL: $*" >&2; rm -f "/etc/$probe"; exit 1; }

status=0
"$wrapper" true || status=$?
if [ "$status" = 77 ]; then exit 77; fi

"$wrapper" bash -c '
  set -e
  "$0" --check
  touch "/etc/$1"
  mv "/etc/$1" "/etc/hosts.tmp-probe" && mv "/etc/hosts.tmp-probe" "/etc/$1"
  grep -q "^127.0.0.1" /etc/hosts
  [ "$(wc -l </etc/hosts)" = 2 ]
' "$wrapper" "$probe" || fail "the command did not see a private, writable /etc"
[ ! -e "/etc/$probe" ] || fail "a file made in the private /etc reached the machine's /etc"

"$wrapper" --hosts-file-mount bash -c '
  set -e
  "$0" --check
  cp /etc/hosts /etc/hosts.new
  if mv /etc/hosts.new /etc/hosts 2>/dev/null; then echo "renamed over a mount point" >&2; exit 1; fi
  printf "192.0.2.1 written.in.place\n" >>/etc/hosts
  grep -q written.in.place "$VELUN_PRIVATE_HOSTS"
' "$wrapper" || fail "--hosts-file-mount did not make /etc/hosts a private mount point"
grep -q written.in.place /etc/hosts && fail "the write in place reached the machine's /etc/hosts"

if VELUN_PRIVATE_ETC=/etc VELUN_PRIVATE_HOSTS=/etc/hosts "$wrapper" --check 2>/dev/null; then
  fail "--check accepted the machine's own /etc"
fi
if env -u VELUN_PRIVATE_ETC -u VELUN_PRIVATE_HOSTS "$wrapper" --check 2>/dev/null; then
  fail "--check accepted a run without the wrapper"
fi
echo "private /etc: ok"
