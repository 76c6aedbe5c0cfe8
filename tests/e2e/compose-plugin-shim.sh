#!/usr/bin/env bash
# Test scaffolding, never shipped: a Docker CLI plugin standing in for Compose v2
# (Debian 12 has none) by handing `docker compose ...` to Debian's docker-compose
# 1.29. The end-to-end test copies it to $DOCKER_CONFIG/cli-plugins/docker-compose.
set -euo pipefail

if [ "${1:-}" = docker-cli-plugin-metadata ]; then
  printf '%s\n' '{"SchemaVersion":"0.1.0","Vendor":"VELUN tests","Version":"v2.0.0-shim","ShortDescription":"Compose v2 stand-in over docker-compose 1.29"}'
  exit 0
fi
# The Docker CLI calls a plugin with its own name first.
[ "${1:-}" = compose ] && shift

# Compose v2 reads every --env-file in turn, later ones overriding; 1.29 takes
# exactly one, so the files are merged in their order.
env_files=()
passed=()
while [ $# -gt 0 ]; do
  case "$1" in
    --env-file) env_files+=("$2"); shift 2 ;;
    --env-file=*) env_files+=("${1#*=}"); shift ;;
    -f|--file|-p|--project-name|--project-directory) passed+=("$1" "$2"); shift 2 ;;
    --ansi|--progress) shift 2 ;;
    -*) passed+=("$1"); shift ;;
    *) break ;;
  esac
done

if [ "${1:-}" = version ]; then
  echo "Docker Compose version v2.0.0-shim ($(docker-compose version --short))"
  exit 0
fi

if [ ${#env_files[@]} -gt 0 ]; then
  merged=$(mktemp "${TMPDIR:-/tmp}/velun-compose-env.XXXXXX")
  trap 'rm -f "$merged"' EXIT
  for file in "${env_files[@]}"; do
    cat "$file" >>"$merged"
    echo >>"$merged"
  done
  passed+=(--env-file "$merged")
fi

# 1.29 has no JSON listing, and for an option it does not know it prints its
# usage and still exits 0, which would pass for an empty list: say so and
# fail, as a Compose without `ps --format` does.
if [ "${1:-}" = ps ] && [[ " $* " == *" --format "* ]]; then
  echo "unknown flag: --format (the Compose stand-in has no JSON listing)" >&2
  exit 1
fi

# `config --format json` (Compose v2) is 1.29's YAML turned into JSON by the
# YAML module 1.29 itself runs on.
if [ "${1:-}" = config ] && [ "${2:-}" = --format ] && [ "${3:-}" = json ]; then
  shift 3
  status=0
  docker-compose "${passed[@]}" config "$@" |
    python3 -c 'import json, sys, yaml; json.dump(yaml.safe_load(sys.stdin), sys.stdout)' || status=$?
  exit "$status"
fi

# Not exec: the trap removes the merged file once Compose has finished.
status=0
docker-compose "${passed[@]}" "$@" || status=$?
exit "$status"
