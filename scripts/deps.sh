#!/usr/bin/env bash
# Installs the Debian packages a purpose needs, when any is missing.
#   scripts/deps.sh build   compiler, CMake, the libraries the program links, the emoji font of the log markers
#   scripts/deps.sh test    build + test frameworks, Docker engine, validators, Xvfb, openssl (the doctor test's HTTPS responder),
#                           clang 16 for the fuzz targets and ccache for the probes' extra builds,
#                           clang-format 16 for the format check,
#                           polkit and sshd for the privilege and remote roads,
#                           the AT-SPI registry and its Python client for the accessibility road
set -euo pipefail

build_packages=(
  g++ cmake ninja-build pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev libssl-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libpng-dev
  fonts-noto-color-emoji
  libarchive-dev libzstd-dev nettle-dev
)
test_packages=(
  libgtest-dev libgmock-dev libcpp-httplib-dev
  curl util-linux iproute2 procps openssl
  docker.io docker-compose busybox-static
  xvfb xauth x11-apps imagemagick
  desktop-file-utils appstream lintian man-db dpkg-dev fakeroot file libxml2-utils
  clang-16 libclang-rt-16-dev ccache clang-format-16
  pkexec polkitd dbus-daemon openssh-server
  at-spi2-core python3-pyatspi
)

wanted=("${build_packages[@]}")
if [ "${1:-build}" = test ]; then wanted+=("${test_packages[@]}"); fi

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
