# Values fixed when the program is built. Each is a cache variable, so a
# packager can override it with -D on the cmake command line; all of them end
# up in one generated header, build_settings.hpp.
set(VELUN_DEFAULT_BASE_DOMAIN "velun.internal" CACHE STRING "Base domain offered in the settings panel")
set(VELUN_GITHUB_API_URL "https://api.github.com" CACHE STRING "GitHub REST API base (run-time override: VELUN_GITHUB_API_URL)")
set(VELUN_GITHUB_RAW_HOST "raw.githubusercontent.com" CACHE STRING "GitHub raw-content host (run-time override: VELUN_GITHUB_RAW_HOST)")
set(VELUN_GITHUB_MEDIA_HOST "media.githubusercontent.com" CACHE STRING "GitHub media (LFS) host (run-time override: VELUN_GITHUB_MEDIA_HOST)")
set(VELUN_DOCKER_INSTALL_SCRIPT_URL
    "https://raw.githubusercontent.com/docker/docker-install/60d4787004fea99ea3b3b4a92836144c3119ad33/install.sh"
    CACHE STRING "Docker's convenience install script, pinned to one commit")
set(VELUN_DOCKER_INSTALL_SCRIPT_SHA256
    "23ae6895582d12b650d1158d7663918a3269897216bb21ee03cab92897fd9825"
    CACHE STRING "SHA-256 the install script must have before it is run")
set(VELUN_DEFAULT_ADMIN_PASSWORD "admin" CACHE STRING "Administrator password the platform ships with, shown after an install")
# Limits on what a server may send: a listing of GitHub's at most 1,000 entries
# takes well under 1 MiB, and the deployment files are a few KiB each.
set(VELUN_LISTING_MAX_BYTES "4194304" CACHE STRING "Largest listing body accepted, in bytes")
set(VELUN_DOWNLOAD_MAX_BYTES "33554432" CACHE STRING "Largest deployment file accepted, in bytes")
set(VELUN_TRANSFER_TIME_LIMIT_SECONDS "600" CACHE STRING "Longest one HTTP request may take, in seconds")
set(VELUN_TRANSFER_MIN_BYTES_PER_SECOND "1024" CACHE STRING
    "Slowest average speed accepted over a minute; a slower transfer is aborted")
# The hosts file is read whole; block lists pasted into it reach a few MiB.
set(VELUN_HOSTS_MAX_BYTES "67108864" CACHE STRING "Largest hosts file read, in bytes")

# The privileged hosts helper lives under libexec; the programs find it from
# their own directory, so the relation is fixed here once, for the installed
# tree and the build tree alike (build/bin -> build/libexec/...).
file(RELATIVE_PATH VELUN_HOSTS_HELPER_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/velun-manager/velun-hosts-helper)
cmake_path(GET VELUN_HOSTS_HELPER_FROM_BINDIR PARENT_PATH helper_dir_from_bindir)
cmake_path(ABSOLUTE_PATH helper_dir_from_bindir BASE_DIRECTORY ${CMAKE_BINARY_DIR}/bin NORMALIZE
           OUTPUT_VARIABLE VELUN_HOSTS_HELPER_BUILD_DIR)
# The Docker installer helper sits beside it.
file(RELATIVE_PATH VELUN_DOCKER_INSTALLER_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/velun-manager/velun-docker-installer)

# The download module (libcurl and OpenSSL, loaded on first use) lives in the
# package's private library folder, found the same way.
set(VELUN_DOWNLOAD_MODULE_FILE velun-download.so)
file(RELATIVE_PATH VELUN_DOWNLOAD_MODULE_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/velun-manager/${VELUN_DOWNLOAD_MODULE_FILE})
cmake_path(GET VELUN_DOWNLOAD_MODULE_FROM_BINDIR PARENT_PATH module_dir_from_bindir)
cmake_path(ABSOLUTE_PATH module_dir_from_bindir BASE_DIRECTORY ${CMAKE_BINARY_DIR}/bin NORMALIZE
           OUTPUT_VARIABLE VELUN_DOWNLOAD_MODULE_BUILD_DIR)

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.hpp @ONLY)
