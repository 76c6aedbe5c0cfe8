# Manual pages for both programs. They name the build's default base domain,
# so they are configured rather than copied.
set(manuals)
set(pages velun.1)
if(VELUN_BUILD_GUI)
  list(APPEND pages velun-manager.1)
endif()
foreach(page ${pages})
  configure_file(${PROJECT_SOURCE_DIR}/data/man/${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page} @ONLY)
  velun_gzip(${CMAKE_CURRENT_BINARY_DIR}/man/${page} compressed)
  list(APPEND manuals ${compressed})
endforeach()
add_custom_target(velun_manuals ALL DEPENDS ${manuals})
install(FILES ${manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
