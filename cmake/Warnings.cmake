# Warning and hardening flags shared by every target of the project.
add_library(velun_warnings INTERFACE)
target_compile_options(velun_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers)
# Debian's usual hardening: checked libc calls where the optimiser can see
# buffer sizes, and a read-only relocation table bound at start-up.
target_compile_definitions(velun_warnings INTERFACE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
target_link_options(velun_warnings INTERFACE -Wl,-z,relro -Wl,-z,now)
