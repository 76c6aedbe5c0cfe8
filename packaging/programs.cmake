# The window and the command line. Either may be left out of a build (the
# window when VELUN_BUILD_GUI is off), and the package then holds the other.
foreach(program velun-manager velun)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
