#!/usr/bin/env bash
# Builds everything and runs every test: the README's test command and CI's.
set -euo pipefail
cd "$(dirname "$0")/.."

# stage NAME COMMAND...: runs one stage and prints its wall and CPU time (the
# CPU figure is what a stage costs on a shared machine), as the probes do.
stage() {
  local name=$1
  shift
  echo "== stage $name"
  local TIMEFORMAT="== stage $name took %0R s (CPU: %0U s user, %0S s system)"
  time "$@"
}

stage deps scripts/deps.sh test
# The sources stay as the repository's .clang-format says (a second before an hour of building).
stage format scripts/check-format.sh
build_dir=${VELUN_BUILD_DIR:-build}
export VELUN_BUILD_DIR=$build_dir # the repeat probe runs in this tree
# ccache (a test package) makes a second run's build cheap.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
stage configure cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUN_BUILD_TESTS=ON \
  "${launcher[@]}"
stage build cmake --build "$build_dir" --parallel "$(nproc)"
stage ctest ctest --test-dir "$build_dir" --output-on-failure --timeout 1500 --parallel "$(nproc)" "$@"
# Then the probes (scripts/probes.sh): the suites that wait on time and
# children run again in this tree, then the suites and the fuzz targets under
# AddressSanitizer with UndefinedBehaviorSanitizer, then the threaded suites
# under ThreadSanitizer. VELUN_PROBES picks a subset ("fuzz" alone, "" none).
probes=${VELUN_PROBES-repeat asan tsan}
# shellcheck disable=SC2086 # one word per probe
[ -z "$probes" ] || stage probes scripts/probes.sh $probes
