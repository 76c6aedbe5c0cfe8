# Warning and hardening flags shared by every target of the project.
add_library(velun_warnings INTERFACE)
target_compile_options(velun_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
                                                $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
# Debian's usual hardening: checked libc calls where the optimiser can see
# buffer sizes, and a read-only relocation table bound at start-up. Left out
# under the sanitizers, whose own checks the fortified calls would bypass.
if(NOT VELUN_SANITIZE)
  target_compile_definitions(velun_warnings INTERFACE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
target_link_options(velun_warnings INTERFACE -Wl,-z,relro -Wl,-z,now)

# clang before 19 announces an older concepts level than libstdc++ 12's
# <expected> asks for, although it compiles it; the fuzz build uses clang 16.
target_compile_options(velun_warnings INTERFACE
  "$<$<AND:$<CXX_COMPILER_ID:Clang>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,19>>:-U__cpp_concepts;-D__cpp_concepts=202002L>")

# The probe builds' instrumentation (cmake/Sanitizers.cmake) reaches every target this way.
target_link_libraries(velun_warnings INTERFACE velun_sanitizers)
