# shellcheck shell=bash
# Sourced first by the fault loops that run under with-private-hosts.sh:
# refuses to run anywhere else, makes $scratch, removed on exit together with
# the fake GitHub when $github_pid names one, and defines fail. Expects $here
# and $loop_name.
if ! "$here/../support/with-private-hosts.sh" --check; then
  echo "$loop_name.sh must run through with-private-hosts.sh" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velun-$loop_name.XXXXXX")
github_pid=
end_loop() {
  if [ -n "$github_pid" ]; then kill "$github_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap end_loop EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
