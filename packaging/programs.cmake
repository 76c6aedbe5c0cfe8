# The window and the command line. Either may be left out of a build (the
# window when VELUN_BUILD_GUI is off), and the package then holds the other.
foreach(program velun-manager velun)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The download module both programs load on first use (libcurl and OpenSSL), in
# the package's private library folder where the programs look for it.
if(TARGET velun-download)
  install(TARGETS velun-download
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/velun-manager
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
