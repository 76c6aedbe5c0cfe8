#!/usr/bin/env bash
# The probes that follow the ordinary tests (scripts/test.sh runs them), each in
# a Qt-free build tree of its own built by clang 16. Any report fails.
#   asan   build-asan: every suite under AddressSanitizer + UndefinedBehaviorSanitizer,
#          and the fuzz targets of tests/fuzz under libFuzzer (already ASan/UBSan),
#          so one tree compiles the core once for both
#   tsan   build-tsan: the suites whose code runs threads, under ThreadSanitizer
#   fuzz   the fuzz targets alone, in build-asan (part of asan)
#   repeat the ordinary tree's suites that wait on time, children and threads,
#          run again and again for VELUN_REPEAT_SECONDS (default 240)
#   scripts/probes.sh [asan] [tsan] [fuzz] [repeat]      default: asan tsan
# VELUN_FUZZ_SECONDS sets how long each fuzz target runs (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(asan tsan)
jobs=$(nproc)

# ccache keeps the extra builds cheap when the tests run again.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

# The sanitizers' reports name source lines through addr2line when LLVM's symbolizer is absent.
symbolizer=
if ! command -v llvm-symbolizer >/dev/null; then symbolizer=:external_symbolizer_path=/usr/bin/addr2line; fi
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1${symbolizer}${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${symbolizer}${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${symbolizer}${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

# build_tree <dir> <cmake options...> [-- targets...]: configures and builds a
# Qt-free tree with clang 16 (Debian 12's clang 14 cannot compile libstdc++ 12's
# <expected>). -O1 as the sanitizers advise, and line tables instead of full
# debug information: the reports name file and line, and the tree compiles and
# links in much less time.
build_tree() {
  local dir=$1 options=() targets=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  [ $# -eq 0 ] || { shift; targets=("$@"); }
  CXX=clang++-16 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    -DVELUN_BUILD_GUI=OFF -DVELUN_BUILD_TESTS=ON "${launcher[@]}" "${options[@]}" >/dev/null
  # CPU time beside the wall time: on a shared machine it is the figure that
  # says what the build costs.
  local TIMEFORMAT="== $dir built in %0R s (CPU: %0U s user, %0S s system)"
  time cmake --build "$dir" --parallel "$jobs" ${targets[@]+--target "${targets[@]}"}
}

# The window's suites stay out of both trees (VELUN_BUILD_GUI=OFF): the probes
# cover the core, the workflows and velun. Debian's Qt is not built for
# ThreadSanitizer, so under it the window's tests would report Qt's own
# synchronisation as races. The road on a real engine, the packaging check and
# the kill loops (which judge what a SIGKILL leaves, not memory or threads) run
# in the ordinary tree only.
ordinary_only='^(e2e|packaging|killloop)$'

# asan_tree [-- targets...]: the tree, or only the targets named.
asan_tree() {
  build_tree build-asan "-DVELUN_SANITIZE=address;undefined" -DVELUN_BUILD_FUZZERS=ON "$@"
}

# The suites and the fuzz targets together, so that the two-minute fuzz runs
# share the machine with the suites instead of following them.
asan() {
  asan_tree
  ctest --test-dir build-asan --output-on-failure --timeout $((${VELUN_FUZZ_SECONDS:-60} + 1500)) \
    --parallel "$jobs" --label-exclude "$ordinary_only"
}

fuzz() {
  asan_tree -- fuzz_hosts_block fuzz_record fuzz_listing fuzz_input_checks fuzz_backup_archive fuzz_engine_output \
    fuzz_compose_requests fuzz_run_history
  ctest --test-dir build-asan --output-on-failure --timeout $((${VELUN_FUZZ_SECONDS:-60} + 600)) \
    --parallel "$jobs" --label-regex '^fuzz$'
}

# Threads run in the output stream, the child processes' readers, the download
# module's one-time loading, the backups' digest, read-ahead and write-behind,
# the task runner and the workflows, and velun's terminal (its spinner). Only
# these suites are built and run under ThreadSanitizer; the rest (record, hosts block, downloader, helpers, fuzz
# replays) run on one thread and are covered by the asan tree.
tsan_targets=(common_tests process_tests velun_docker_tests http_tests backup_tests workflow_tests
              workflow_hosts_tests cli_tests cli_hosts_tests cli_doctor_tests)
tsan_tests='^(common_tests|process_tests|velun_docker_tests|http_tests|backup_tests|cli_tests|workflow|cli)\.'

tsan() {
  build_tree build-tsan -DVELUN_SANITIZE=thread -- "${tsan_targets[@]}"
  ctest --test-dir build-tsan --output-on-failure --timeout 1500 --parallel "$jobs" \
    --tests-regex "$tsan_tests" --label-exclude "$ordinary_only"
}

# The output stream, child processes, the engine's socket, backups, the
# workflows, velun and the window wait on clocks, children and threads: a test
# among them that fails once in many runs would fail some later submission's
# CI at random. Each round runs each of their tests twice unless it fails
# first; rounds follow one another while the budget lasts (at least one, so a
# slow machine still runs them twice and the whole command stays bounded).
repeat_tests='^(common_tests|process_tests|velun_docker_tests|backup_tests|workflow|cli|gui)\.'

repeat() {
  local tree=${VELUN_BUILD_DIR:-build} budget=${VELUN_REPEAT_SECONDS:-240} start=$SECONDS round=0
  if [ ! -f "$tree/CTestTestfile.cmake" ]; then
    echo "repeat: no ordinary build tree at $tree; scripts/test.sh builds it (VELUN_BUILD_DIR names another)" >&2
    return 1
  fi
  while [ "$round" -eq 0 ] || [ $((SECONDS - start)) -lt "$budget" ]; do
    round=$((round + 1))
    echo "== repeat round $round"
    ctest --test-dir "$tree" --output-on-failure --timeout 600 --parallel "$jobs" \
      --tests-regex "$repeat_tests" --label-exclude "$ordinary_only" --repeat until-fail:2
  done
  echo "== repeat: $round rounds in $((SECONDS - start)) s"
}

for stage in "${stages[@]}"; do
  case $stage in
    asan | tsan | fuzz | repeat) ;;
    *) echo "unknown probe: $stage (asan, tsan, fuzz or repeat)" >&2; exit 2 ;;
  esac
done
for stage in "${stages[@]}"; do
  # asan runs the fuzz targets already.
  if [ "$stage" = fuzz ] && [[ " ${stages[*]} " == *" asan "* ]]; then continue; fi
  echo "== probe $stage"
  TIMEFORMAT="== probe $stage took %0R s (CPU: %0U s user, %0S s system)"
  time "$stage"
  echo "== probe $stage passed"
done
