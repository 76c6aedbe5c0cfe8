# Sanitizer and fuzzing instrumentation for the probe builds (scripts/probes.sh),
# carried by velun_warnings into every target. Off in an ordinary build.
#   -DVELUN_SANITIZE="address;undefined"   or   -DVELUN_SANITIZE=thread
#   -DVELUN_BUILD_FUZZERS=ON               clang only: libFuzzer targets in tests/fuzz
set(VELUN_SANITIZE "" CACHE STRING "Sanitizers every target is built with (address;undefined, thread), empty for none")
option(VELUN_BUILD_FUZZERS "Build the libFuzzer targets of tests/fuzz (needs clang)" OFF)

add_library(velun_sanitizers INTERFACE)
if(VELUN_SANITIZE)
  list(JOIN VELUN_SANITIZE "," sanitizers)
  # Every report is a failure: no sanitizer carries on after its first finding.
  target_compile_options(velun_sanitizers INTERFACE
    -fsanitize=${sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(velun_sanitizers INTERFACE -fsanitize=${sanitizers})
endif()
if(VELUN_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELUN_BUILD_FUZZERS needs clang (e.g. CXX=clang++-16)")
  endif()
  # Coverage feedback from the libraries too, not just from the fuzz targets.
  target_compile_options(velun_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
endif()
