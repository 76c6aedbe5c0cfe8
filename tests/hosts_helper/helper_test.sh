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

# The longest base domain a host name allows: "api-minio." and it make 253 bytes.
label60=$(printf 'a%.0s' {1..60})
longest="$label60.$label60.$label60.$label60"
label63="$(printf 'b%.0s' {1..63}).Velun-1.test"
for domain in "$longest" "$label63"; do
  run "update for ${domain:0:20}..." 0 update "$domain" 10.1.2.3
  expect_hosts "update for ${domain:0:20}..." "$original$(block "$domain" 10.1.2.3)"$'\n'
done
run "remove after long domains" 0 remove

# --- lines of the operator's that hold the marker texts stay -------------------------
operator_lines=$'# VELUN START/END lines below are managed by velun\n127.0.0.1\tlocalhost\n10.0.0.9 nas # VELUN STARTUP\n10.0.0.7 api # VELUN ENDPOINT\n::1\tlocalhost\n'
printf '%s' "$operator_lines$(block velun.test 10.1.2.3)"$'\n' >/etc/hosts
run "remove beside marker texts" 0 remove
expect_hosts "remove beside marker texts" "$operator_lines"
run "update beside marker texts" 0 update velun.test 10.1.2.3
expect_hosts "update beside marker texts" "$operator_lines$(block velun.test 10.1.2.3)"$'\n'

# --- a block cut off by an earlier full disk: remove takes it out --------------------
cut=$(block velun.test 10.1.2.3)
printf '%s' "$original${cut:0:60}" >/etc/hosts
run "remove a cut-off block" 0 remove
expect_hosts "remove a cut-off block" "$original"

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
  $'\e]0;owned\a\e[2J|velun.test|10.1.2.3'
  # As root for another user: a host name only, and not the machine's own.
  "update|localhost|10.1.2.3"
  "update|LocalHost|10.1.2.3"
  "update|*|10.1.2.3"
  # A whole address typed for the domain.
  "update|https://velun.test/|10.1.2.3"
  "update|velun.test:8443|10.1.2.3"
  "update|velun.test/admin|10.1.2.3"
  "update|*.velun.test|10.1.2.3"
  "update|-velun.test|10.1.2.3"
  "update|velun-.test|10.1.2.3"
  "update|velun..test|10.1.2.3"
  "update|.velun.test|10.1.2.3"
  "update|velun.test.|10.1.2.3"
  "update|velun_test.local|10.1.2.3"
  "update|velun.tést|10.1.2.3"
  "update|10.1.2.4|10.1.2.3"
  "update|${longest}x|10.1.2.3"
  "update|$(printf 'c%.0s' {1..64}).test|10.1.2.3"
  "update|$(head -c 130000 /dev/zero | tr '\0' a)|10.1.2.3"
)
for shape in "${refused[@]}"; do
  # Words are separated by bars; an empty word stays an argument of its own.
  args=()
  [ -n "$shape" ] && mapfile -d '|' -t args < <(printf '%s|' "$shape")
  shown=${shape:0:60}
  run "refused [${shown//$'\n'/\\n}]" 2 "${args[@]}"
  grep -q 'nothing was changed' "$scratch/err" || fail "refused [$shown]: says $(head -c 300 "$scratch/err")"
  [ "$(cat /etc/hosts; echo x)" = "$before" ] || fail "refused [$shown]: /etc/hosts changed"
  # The caller's text reaches the terminal escaped, and not a flood of it.
  LC_ALL=C grep -q '[[:cntrl:]]' <(tr -d '\n' <"$scratch/err") && fail "refused [$shown]: control characters on the terminal"
  [ "$(wc -c <"$scratch/err")" -lt 1000 ] || fail "refused [$shown]: $(wc -c <"$scratch/err") bytes of report"
done
"$helper" $'\e[31mred' 2>"$scratch/err"
grep -qF 'unknown operation "\x1b[31mred"' "$scratch/err" || fail "unknown operation: says $(cat -v "$scratch/err")"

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

# --- not a regular file: refused at once, never read ---------------------------------
for planted in fifo zero; do
  rm -f /etc/hosts
  case $planted in
    fifo) mkfifo -m 0644 /etc/hosts ;;
    zero) ln -s /dev/zero /etc/hosts ;;
  esac
  for operation in "update velun.test 10.1.2.3" remove; do
    # shellcheck disable=SC2086 # the words of the operation
    timeout 20 "$helper" $operation 2>"$scratch/err"
    status=$?
    [ "$status" = 1 ] || fail "$planted, $operation: exit status $status ($(cat "$scratch/err"))"
    grep -q 'is not a regular file' "$scratch/err" || fail "$planted, $operation: says $(cat "$scratch/err")"
  done
done
rm -f /etc/hosts
printf '%s' "$original" >/etc/hosts
chmod 0644 /etc/hosts

# --- a full file system under a bind-mounted hosts file, /etc read-only or not --------
# The file is just under one page of a tmpfs with no page left, so the block
# needs space there is none of: the write must fail whole, and say why.
tiny=$scratch/tiny
mkdir "$tiny"
if mount -t tmpfs -o size=64k,mode=0755 tmpfs "$tiny"; then
  big=$original
  while [ "${#big}" -lt 3990 ]; do big+=$'# an operator\'s line, kept as it is\n'; done
  for etc in read-only writable; do
    printf '%s' "$big" >"$tiny/hosts"
    chmod 0644 "$tiny/hosts"
    cat /dev/zero >"$tiny/fill" 2>/dev/null
    mount --bind "$tiny/hosts" /etc/hosts
    [ "$etc" = read-only ] && mount -o remount,ro,bind /etc
    run "full disk, $etc /etc" 1 update velun.test 10.1.2.3
    grep -q 'No space left on device' "$scratch/err" || fail "full disk, $etc /etc: says $(cat "$scratch/err")"
    expect_hosts "full disk, $etc /etc" "$big"
    rm "$tiny/fill"
    run "space again, $etc /etc" 0 update velun.test 10.1.2.3
    expect_hosts "space again, $etc /etc" "$big$(block velun.test 10.1.2.3)"$'\n'
    [ "$etc" = read-only ] && mount -o remount,rw,bind /etc
    umount /etc/hosts
  done
  ls -A /etc | grep -q '^\.hosts\.' && fail "full disk: temporary files left in /etc: $(ls -A /etc | grep '^\.hosts\.')"
  umount "$tiny"
else
  echo "note: no tmpfs could be mounted here; the full disk was not tried"
fi

echo "$failures failure(s)"
[ "$failures" = 0 ]
