#!/usr/bin/env bash
# velun-hosts-helper as pkexec runs it: as root, on /etc/hosts, which in this
# mount namespace is a private copy (with-private-hosts.sh).
#
#   helper_test.sh HELPER
set -uo pipefail
helper=$(realpath "$1")

if [ "$(id -u)" != 0 ]; then
  echo "SKIPPED: the helper writes /etc/hosts and needs root" >&2
  exit 77
fi
# Never the machine's own file.
"$(dirname "$0")/../support/with-private-hosts.sh" --check || exit 1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

original=$'127.0.0.1\tlocalhost\n# kept comment\n::1\tlocalhost ip6-localhost\n'
printf '%s' "$original" >/etc/hosts
chmod 0644 /etc/hosts
block() {
  printf '# VELUN START\n%s    admin.%s chat.%s devices.%s hub.%s login.%s profile.%s studio.%s api-minio.%s %s\n# VELUN END\n' \
    "$2" "$1" "$1" "$1" "$1" "$1" "$1" "$1" "$1" "$1"
}

# run NAME EXPECTED_STATUS ARG... : runs the helper, checks its status and
# that it said exactly one line on standard error.
run() {
  local name=$1 expected=$2
  shift 2
  "$helper" "$@" >"$scratch/out" 2>"$scratch/err"
  local status=$?
  [ "$status" = "$expected" ] || fail "$name: exit status $status, expected $expected ($(cat "$scratch/err"))"
  [ "$(wc -l <"$scratch/err")" = 1 ] || fail "$name: standard error holds $(wc -l <"$scratch/err") lines: $(cat "$scratch/err")"
  [ -s "$scratch/out" ] && fail "$name: wrote on standard output: $(cat "$scratch/out")"
}
expect_hosts() {
  cmp -s /etc/hosts <(printf '%s' "$2") || fail "$1: /etc/hosts holds:"$'\n'"$(cat /etc/hosts)"
}

# --- the two operations -----------------------------------------------------------
run "update" 0 update velun.test 10.1.2.3
expect_hosts "update" "$original$(block velun.test 10.1.2.3)"$'\n'
grep -q 'written to /etc/hosts' "$scratch/err" || fail "update: says $(cat "$scratch/err")"
run "update again" 0 update other.test fd00::7
expect_hosts "update again" "$original$(block other.test fd00::7)"$'\n'
[ "$(stat -c %a /etc/hosts)" = 644 ] || fail "update: mode became $(stat -c %a /etc/hosts)"
run "remove" 0 remove
expect_hosts "remove" "$original"
run "remove without a block" 0 remove
expect_hosts "remove without a block" "$original"

# --- every other argument shape is refused, with nothing written ---------------------
printf '%s' "$original$(block velun.test 10.1.2.3)"$'\n' >/etc/hosts
before=$(cat /etc/hosts; echo x)
refused=(
  ""
  "update"
  "update|velun.test"
  "update|velun.test|10.1.2.3|extra"
  "remove|extra"
  "remove|/tmp/other-hosts"
  "Update|velun.test|10.1.2.3"
  "REMOVE"
  "--help"
  "--|remove"
  "update velun.test 10.1.2.3"
  "update||10.1.2.3"
  "update|velun test|10.1.2.3"
  "update|velun.test #|10.1.2.3"
  $'update|velun.test\n10.6.6.6 evil.example|10.1.2.3'
  $'update|velun.\ttest|10.1.2.3'
  "update|velun.test|10.1.2.256"
  "update|velun.test|10.1.2.3 evil.example"
  "update|velun.test|"
  "update|velun.test|localhost"
  "write|velun.test|10.1.2.3"
)
for shape in "${refused[@]}"; do
  # Words are separated by bars; an empty word stays an argument of its own.
  args=()
  [ -n "$shape" ] && mapfile -d '|' -t args < <(printf '%s|' "$shape")
  run "refused [${shape//$'\n'/\\n}]" 2 "${args[@]}"
  grep -q 'nothing was changed' "$scratch/err" || fail "refused [$shape]: says $(cat "$scratch/err")"
  [ "$(cat /etc/hosts; echo x)" = "$before" ] || fail "refused [$shape]: /etc/hosts changed"
done

# --- nothing from the caller's environment redirects it -----------------------------
decoy=$scratch/decoy-hosts
printf 'decoy\n' >"$decoy"
mkdir -p "$scratch/bin" "$scratch/tmp"
printf '%s' "$original" >/etc/hosts
(
  umask 077
  cd "$scratch" &&
    env VELUN_HOSTS_FILE="$decoy" VELUN_HOSTS="$decoy" VELUN_PRIVATE_HOSTS="$decoy" HOSTS_FILE="$decoy" \
      HOSTALIASES="$decoy" TMPDIR="$scratch/tmp" PATH="$scratch/bin" HOME="$scratch" \
      "$helper" update velun.test 10.1.2.3 2>"$scratch/err"
) || fail "hostile environment: exit status $? ($(cat "$scratch/err"))"
expect_hosts "hostile environment" "$original$(block velun.test 10.1.2.3)"$'\n'
[ "$(cat "$decoy")" = decoy ] || fail "hostile environment: the decoy was written"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "hostile environment: files in TMPDIR: $(ls -A "$scratch/tmp")"

# --- a file that cannot be written: its own exit status and reason -----------------
printf '%s' "$original" >/etc/hosts
if mount --bind /etc/hosts /etc/hosts && mount -o remount,ro,bind /etc/hosts; then
  run "read-only" 1 update velun.test 10.1.2.3
  grep -q 'failed to write hosts file' "$scratch/err" || fail "read-only: says $(cat "$scratch/err")"
  umount /etc/hosts
  expect_hosts "read-only" "$original"
else
  echo "note: no read-only mount possible here; the write failure was not tried"
fi

echo "$failures failure(s)"
[ "$failures" = 0 ]
