#!/usr/bin/env bash
# bench_download prints a figure only from runs that worked: a file above the
# downloader's cap, a curl that cannot start and a curl that claims success
# without the files all end without one; a small run that works prints them.
set -euo pipefail
bench=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/no-curl" "$work/lying-curl"
ln -s "$(command -v sync)" "$work/no-curl/sync"
printf '#!/bin/sh\nexit 0\n' >"$work/lying-curl/curl"
chmod +x "$work/lying-curl/curl"

small=(--file-mib 1 --files 2 --rounds 1 --dir "$work")
failed=0
# case | PATH | wanted status | text wanted in the output | arguments
while IFS='|' read -r name path wanted text args; do
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  PATH=$path "$bench" $args >"$work/out" 2>&1 || status=$?
  if [ "$status" -ne "$wanted" ] || ! grep -q -- "$text" "$work/out" || { [ "$wanted" -ne 0 ] && grep -q 'MiB/s' "$work/out"; }; then
    echo "$name: status $status (wanted $wanted, \"$text\" and no figure from a failure):" >&2
    cat "$work/out" >&2
    failed=1
  fi
done <<CASES
above the cap|$PATH|2|above the downloader's cap|--file-mib 33
curl missing|$work/no-curl|1|FAILED, no figures: round 1, curl: cannot start curl|${small[*]}
curl without files|$work/lying-curl:$PATH|1|FAILED, no figures: round 1, curl: .*curl-0|${small[*]}
small run|$PATH|0|curl -o, then sync .*ratio|${small[*]}
CASES
[ "$failed" -eq 0 ] && echo "bench_download: no figure from a failed run"
exit "$failed"
