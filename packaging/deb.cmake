# The .deb: `cpack -G DEB --config <build>/CPackConfig.cmake`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VELUN_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Quendal)
set(CPACK_PACKAGE_CONTACT ${VELUN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "install and run a self-hosted Velun server platform")
set(CPACK_PACKAGE_DESCRIPTION
"VELUN Manager installs and runs a self-hosted deployment of the Velun
server platform on one machine with Docker Compose: it downloads the
platform's deployment files, starts, stops and updates its containers,
points the platform's host names at one address in /etc/hosts, removes
the installation again and opens the administration interface.

The package holds the VELUN Manager window and the velun command, which
offers the same operations in a terminal.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELUN_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELUN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELUN_PROJECT_URL})
# Depends is worked out by dpkg-shlibdeps from what the programs link, so it
# follows the libraries of the distribution the package was built on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Added to what shlibdeps finds: the browser workflow starts sensible-browser,
# a program rather than a library.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "sensible-utils")
# The programs start without Docker and offer to install it, so Docker is
# wanted but not required. They drive `docker compose`, the plugin, which
# comes under a different name from each source; apt skips the names its
# sources lack. xdg-open is only the first of the browser launchers tried,
# and a server run through `velun` needs none. pkexec with polkitd lets a
# user who is not root have the hosts block written through the helper;
# without them that user copies the entries by hand.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "docker.io | docker-ce, docker-compose-plugin | docker-compose-v2, fonts-noto-color-emoji, pkexec, polkitd")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

include(CPack)
