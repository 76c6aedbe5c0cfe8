#!/usr/bin/env bash
# The hosts step through the real polkit: a system bus and polkitd of this
# test's own, in this private mount namespace (with-private-hosts.sh), over
# private folders for /run/dbus, the polkit actions and the polkit rules; the
# machine's own polkit setup is never touched. `velun install` runs as one
# unprivileged user whom a rules file allows the action (pkexec runs the
# helper, which writes the private /etc/hosts), then as one it does not
# allow (pkexec refuses: the warnings and the nine lines to copy).
#
#   polkit_road.sh VELUN HELPER FAKE_GITHUB POLICY_IN FAKE_PROGRAM DEPLOYMENT DOWNLOAD_MODULE
# Exits 77 (skip) with the reason where the road cannot be built here.
set -uo pipefail
velun_bin=$(realpath "$1")
helper_bin=$(realpath "$2")
fake_github_bin=$3
policy_in=$4
fake_program=$5
deployment=$6
module_bin=$(realpath "$7")

allowed_user=nobody
refused_user=daemon
base_domain=velun.test
ip_address=10.1.2.3
action_id=com.quendal.velun.manage-hosts
polkitd=/usr/lib/polkit-1/polkitd

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}
[ "$(id -u)" = 0 ] || skip "the road starts a system bus and polkitd, which needs root"
for program in pkexec dbus-daemon dbus-send setpriv; do
  command -v "$program" >/dev/null || skip "$program is not installed (scripts/deps.sh test installs it)"
done
[ -x "$polkitd" ] || skip "$polkitd is not installed (package polkitd)"
for user in "$allowed_user" "$refused_user"; do
  id "$user" >/dev/null 2>&1 || skip "there is no user $user to run as"
done
"$(dirname "$0")/../support/with-private-hosts.sh" --check || exit 1

scratch=$(mktemp -d)
chmod 755 "$scratch"
bus_pid=
polkitd_pid=
fake_github_pid=
cleanup() {
  for pid in $fake_github_pid $polkitd_pid $bus_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  for target in /etc/polkit-1/rules.d /usr/share/polkit-1/actions /run/dbus; do
    umount "$target" 2>/dev/null
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# --- the programs, where an unprivileged user can run them -------------------------
# The build tree may lie where other users cannot reach; a copy keeps the
# layout that lets velun find its helper and its download module beside it.
tree=$scratch/tree
helper_from_bin=$(realpath -m --relative-to="$(dirname "$velun_bin")" "$helper_bin")
module_from_bin=$(realpath -m --relative-to="$(dirname "$velun_bin")" "$module_bin")
install -D -m 755 "$velun_bin" "$tree/bin/velun"
helper=$(realpath -m "$tree/bin/$helper_from_bin")
install -D -m 755 "$helper_bin" "$helper"
install -D -m 644 "$module_bin" "$(realpath -m "$tree/bin/$module_from_bin")"
install -D -m 755 "$fake_program" "$scratch/fakes/docker"

# --- polkit's folders, private: the action naming this helper, and one rule --------
mkdir -p "$scratch/run-dbus" "$scratch/actions" "$scratch/rules.d"
sed -e "s|@VELUN_HELPER_PATH@|$helper|" -e 's|@VELUN_PROJECT_URL@|https://example.invalid/|' \
  "$policy_in" >"$scratch/actions/$action_id.policy"
cat >"$scratch/rules.d/50-velun-road.rules" <<RULES
polkit.addRule(function (action, subject) {
    if (action.id == "$action_id" && subject.user == "$allowed_user")
        return polkit.Result.YES;
});
RULES
chmod 755 "$scratch/actions" "$scratch/rules.d"
chmod 644 "$scratch/actions"/* "$scratch/rules.d"/*
for pair in "$scratch/run-dbus:/run/dbus" "$scratch/actions:/usr/share/polkit-1/actions" \
  "$scratch/rules.d:/etc/polkit-1/rules.d"; do
  source_dir=${pair%%:*}
  target=${pair#*:}
  [ -d "$target" ] || skip "$target does not exist to mount over"
  mount --bind "$source_dir" "$target" || skip "cannot bind-mount a private folder over $target"
  # What appears in the private folder must appear at the target.
  touch "$source_dir/.velun-private"
  if [ ! -e "$target/.velun-private" ]; then
    echo "FAIL: the private folder is not in place over $target" >&2
    exit 1
  fi
  rm -f "$source_dir/.velun-private"
done

# --- a system bus and polkitd of our own ------------------------------------------
dbus-daemon --system --nofork --nopidfile --nosyslog >"$scratch/bus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 100); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.1; done
[ -S /run/dbus/system_bus_socket ] || skip "the system bus did not start: $(cat "$scratch/bus.log")"
"$polkitd" --no-debug >"$scratch/polkitd.log" 2>&1 &
polkitd_pid=$!
has_polkit() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 100); do has_polkit && break; kill -0 "$polkitd_pid" 2>/dev/null || break; sleep 0.1; done
has_polkit || skip "polkitd did not start: $(cat "$scratch/polkitd.log")"

# --- the fake GitHub (as root) and the fake engine (every docker call succeeds) ----
"$fake_github_bin" "$deployment" >"$scratch/fake-github.out" 2>&1 &
fake_github_pid=$!
for _ in $(seq 100); do
  [ "$(grep -c '^VELUN_GITHUB_' "$scratch/fake-github.out")" = 3 ] && break
  sleep 0.1
done
mapfile -t github_environment < <(grep '^VELUN_GITHUB_' "$scratch/fake-github.out")
[ "${#github_environment[@]}" = 3 ] || { echo "FAIL: the fake GitHub did not start: $(cat "$scratch/fake-github.out")"; exit 1; }

original=$'127.0.0.1\tlocalhost\n'
printf '%s' "$original" >/etc/hosts
chmod 644 /etc/hosts

# install_as USER: `velun install` as USER, without a terminal, in a home of
# its own; its output goes to $scratch/USER.out.
install_as() {
  local user=$1 home=$scratch/home-$1
  mkdir -p "$home"
  chown "$user" "$home"
  setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups -- \
    env -i PATH="$scratch/fakes:/usr/bin:/bin" HOME="$home" "${github_environment[@]}" \
    "$tree/bin/velun" --base-url "$base_domain" --ip "$ip_address" install \
    </dev/null >"$scratch/$user.out" 2>&1
}
expect_output() {
  grep -qF -- "$2" "$scratch/$1.out" || fail "$1: the output lacks '$2':"$'\n'"$(cat "$scratch/$1.out")"
}
names=(admin chat devices hub login profile studio api-minio)
entry="$ip_address    $(printf '%s.'"$base_domain"' ' "${names[@]}")$base_domain"

# --- allowed: pkexec runs the helper, which writes the block ----------------------
install_as "$allowed_user" || fail "$allowed_user: velun install exited with $?:"$'\n'"$(cat "$scratch/$allowed_user.out")"
expect_output "$allowed_user" "The hosts file step will ask for administrator rights"
expect_output "$allowed_user" "Asking for administrator rights to change /etc/hosts..."
expect_output "$allowed_user" "Hosts file updated"
expect_output "$allowed_user" "Installation Complete"
grep -q "Admin Privileges Required" "$scratch/$allowed_user.out" && fail "$allowed_user: the install asked about admin privileges"
expected_hosts="$original# VELUN START"$'\n'"$entry"$'\n'"# VELUN END"
[ "$(cat /etc/hosts)" = "$expected_hosts" ] || fail "$allowed_user: /etc/hosts holds:"$'\n'"$(cat /etc/hosts)"

# --- refused: the step falls back to the warnings and the nine lines ----------------
printf '%s' "$original" >/etc/hosts
install_as "$refused_user" || fail "$refused_user: velun install exited with $?:"$'\n'"$(cat "$scratch/$refused_user.out")"
expect_output "$refused_user" "Asking for administrator rights to change /etc/hosts..."
expect_output "$refused_user" "Failed to update hosts file: "
expect_output "$refused_user" "administrator rights were not granted"
expect_output "$refused_user" "You will need to manually add entries to your hosts file"
for name in "${names[@]/%/.$base_domain}" "$base_domain"; do
  grep -qE "  $ip_address $name\$" "$scratch/$refused_user.out" || fail "$refused_user: no line to copy for $name"
done
expect_output "$refused_user" "Installation Complete"
cmp -s /etc/hosts <(printf '%s' "$original") || fail "$refused_user: /etc/hosts changed:"$'\n'"$(cat /etc/hosts)"

echo "$failures failure(s)"
[ "$failures" = 0 ]
