#!/usr/bin/env bash
# check-format.sh judges files by the repository's style, wherever they lie:
# a file indented by four (which clang-format's own default would reject)
# passes, and a badly formatted one fails by name.
set -euo pipefail
check=$1
command -v clang-format-16 >/dev/null || { echo "clang-format-16 is not installed" >&2; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%s\n' 'int answer(int x) {' '    if (x > 0) return 42;' '    return 0;' '}' >"$work/tidy.cpp"
printf '%s\n' 'int  answer( int x ){' 'if(x>0) return 42;' '  return 0; }' >"$work/untidy.cpp"

"$check" "$work/tidy.cpp" >"$work/out" 2>&1 || { echo "a tidy file was refused:" >&2; cat "$work/out" >&2; exit 1; }

status=0
"$check" "$work/tidy.cpp" "$work/untidy.cpp" >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || { echo "an untidy file gave status $status, not 1:" >&2; cat "$work/out" >&2; exit 1; }
grep -q 'untidy.cpp' "$work/out" || { echo "the untidy file was not named:" >&2; cat "$work/out" >&2; exit 1; }
if grep -q 'tidy.cpp$' <(grep -v untidy "$work/out"); then
  echo "the tidy file was named too:" >&2
  cat "$work/out" >&2
  exit 1
fi

status=0
"$check" "$work/missing.cpp" >"$work/out" 2>&1 || status=$?
[ "$status" -eq 2 ] || { echo "a missing file gave status $status, not 2" >&2; exit 1; }
echo "check-format: tidy passes, untidy fails by name, a missing file is an error"
