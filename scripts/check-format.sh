#!/usr/bin/env bash
# Checks that the C++ sources are formatted as the repository's .clang-format
# says, without changing them; names every file that is not and fails.
#   scripts/check-format.sh [file...]     default: every C++ file under src/, tests/ and bench/
# Reformat a file with: clang-format-16 -i --style=file:.clang-format <file>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
clang_format=${CLANG_FORMAT:-clang-format-16}
command -v "$clang_format" >/dev/null || { echo "$clang_format is needed (scripts/deps.sh test)" >&2; exit 2; }

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mapfile -d '' files < <(find "$root/src" "$root/tests" "$root/bench" -type f \
    \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) -print0 | sort -z)
fi

# One clang-format for all files (one per file costs seconds of start-up); the
# style file is named outright, so a file is judged by this repository's rules
# wherever it lies, not by a .clang-format found above it.
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if "$clang_format" --dry-run --Werror --style="file:$root/.clang-format" "${files[@]}" 2>"$report"; then
  echo "All ${#files[@]} C++ files are formatted."
  exit 0
fi
mapfile -t unformatted < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' "$report" | sort -u)
if [ ${#unformatted[@]} -eq 0 ]; then
  # Not a formatting complaint: a file that cannot be read, a broken style.
  echo "$clang_format failed:" >&2
  cat "$report" >&2
  exit 2
fi
echo "Not formatted as .clang-format says (${#unformatted[@]} of ${#files[@]} files):" >&2
printf '  %s\n' "${unformatted[@]#"$root"/}" >&2
exit 1
