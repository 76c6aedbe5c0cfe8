# shellcheck shell=bash
# Sourced by the fault loops that download: the fake GitHub serving
# $deployment, each file answered $github_delay_ms late, with the VELUN_GITHUB_*
# variables pointing at it exported. Expects $scratch, $fake_github,
# $deployment and $github_delay_ms; sets $github_pid, which the caller's
# clean-up ends.
"$fake_github" "$deployment" "$github_delay_ms" >"$scratch/github.out" 2>&1 &
github_pid=$!
for _ in $(seq 1 100); do
  [ "$(grep -c '^VELUN_GITHUB_' "$scratch/github.out" || true)" = 3 ] && break
  sleep 0.05
done
while IFS= read -r line; do
  case "$line" in VELUN_GITHUB_*=*) export "${line?}" ;; esac
done <"$scratch/github.out"
