# The two documents every Debian package carries in its doc directory.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog.in
               ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.Debian @ONLY)
velun_gzip(${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.Debian changelog)
add_custom_target(velun_changelog ALL DEPENDS ${changelog})

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
