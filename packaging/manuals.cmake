# Manual pages for both programs. They name the build's default base domain,
# so they are configured rather than copied.
set(manuals)
foreach(page velun-manager.1 velun.1)
  configure_file(${PROJECT_SOURCE_DIR}/data/man/${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page} @ONLY)
  velun_gzip(${CMAKE_CURRENT_BINARY_DIR}/man/${page} compressed)
  list(APPEND manuals ${compressed})
endforeach()
add_custom_target(velun_manuals ALL DEPENDS ${manuals})
install(FILES ${manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
