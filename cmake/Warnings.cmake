# Warning flags shared by every target of the project.
add_library(velun_warnings INTERFACE)
target_compile_options(velun_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers)
