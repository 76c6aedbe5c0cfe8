# The window and the command line. The window may be left out of a build
# (VELUN_BUILD_GUI off), and the package then holds the command line alone.
if(VELUN_BUILD_GUI)
  install(TARGETS velun-manager RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS velun RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The download module both programs load on first use (libcurl and OpenSSL), in
# the package's private library folder where the programs look for it.
install(TARGETS velun-download
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/velun-manager
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
