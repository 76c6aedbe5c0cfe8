# Menu entry, software-centre record and icons, all named after the
# application identifier: the window reports the same identifier as its
# desktop file name, which is how the desktop matches a running window to its
# entry and icon.
set(data_dir ${PROJECT_SOURCE_DIR}/data)

install(FILES ${data_dir}/${VELUN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)

configure_file(${data_dir}/${VELUN_APP_ID}.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/${VELUN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${VELUN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

# The icons are read at install time, not at configure time, so sizes drawn
# later are picked up without re-running CMake.
install(DIRECTORY ${data_dir}/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons
        OPTIONAL
        FILES_MATCHING PATTERN "${VELUN_APP_ID}.png")
# Menus that do not search the icon theme look in pixmaps.
install(FILES ${data_dir}/icons/Icon.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/pixmaps
        RENAME ${VELUN_APP_ID}.png
        OPTIONAL)
