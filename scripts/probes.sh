#!/usr/bin/env bash
# The probes that follow the ordinary tests (scripts/test.sh runs them): the
# Qt-free suites built with AddressSanitizer + UndefinedBehaviorSanitizer and
# with ThreadSanitizer, and the fuzz targets of tests/fuzz under libFuzzer, each
# in a build tree of its own (build-asan, build-tsan, build-fuzz). Any report fails.
#   scripts/probes.sh [asan] [tsan] [fuzz]      default: all three, in that order
# VELUN_FUZZ_SECONDS sets how long each fuzz target runs (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(asan tsan fuzz)
jobs=$(nproc)

# ccache keeps the three extra builds cheap when the tests run again.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

# The sanitizers' reports name source lines through addr2line when LLVM's symbolizer is absent.
symbolizer=
if ! command -v llvm-symbolizer >/dev/null; then symbolizer=:external_symbolizer_path=/usr/bin/addr2line; fi
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1${symbolizer}${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${symbolizer}${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${symbolizer}${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

# build_tree <dir> <cmake options...>: configures and builds a Qt-free tree.
build_tree() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUN_BUILD_GUI=OFF "${launcher[@]}" "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
}

# The window's suites stay out of both sanitizer trees (VELUN_BUILD_GUI=OFF):
# the probes cover the core, the workflows and velun. Debian's Qt is not built
# for ThreadSanitizer, so under it the window's tests would report Qt's own
# synchronisation as races. The road on a real engine, the packaging check and
# the kill loops (which judge what a SIGKILL leaves, not memory or threads) run
# in the ordinary tree only.
sanitized_suites() {
  local dir=$1
  shift
  build_tree "$dir" -DVELUN_BUILD_TESTS=ON "$@"
  ctest --test-dir "$dir" --output-on-failure --timeout 1500 --parallel "$jobs" --label-exclude '^(e2e|packaging|killloop)$'
}

asan() { sanitized_suites build-asan "-DVELUN_SANITIZE=address;undefined"; }
tsan() { sanitized_suites build-tsan -DVELUN_SANITIZE=thread; }

# The fuzz targets need clang; Debian 12's clang 14 cannot compile libstdc++ 12's <expected>, clang 16 can.
fuzz() {
  CXX=clang++-16 build_tree build-fuzz -DVELUN_BUILD_TESTS=OFF -DVELUN_BUILD_FUZZERS=ON "-DVELUN_SANITIZE=address;undefined"
  ctest --test-dir build-fuzz --output-on-failure --timeout $((${VELUN_FUZZ_SECONDS:-60} + 600)) --parallel "$jobs"
}

for stage in "${stages[@]}"; do
  case $stage in
    asan | tsan | fuzz) ;;
    *) echo "unknown probe: $stage (asan, tsan or fuzz)" >&2; exit 2 ;;
  esac
  started=$SECONDS
  echo "== probe $stage"
  "$stage"
  echo "== probe $stage passed in $((SECONDS - started)) s"
done
