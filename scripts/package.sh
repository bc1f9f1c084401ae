#!/usr/bin/env bash
# Builds the Debian package of the program from the install rules:
#   scripts/package.sh            -> build-package/package/lumaromax_<version>_<arch>.deb
# Install it with: apt install ./build-package/package/lumaromax_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
command -v dpkg-shlibdeps >/dev/null 2>&1 || {
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends dpkg-dev
}
dir=${1:-build-package}
# A release build without tests or benchmarks: the package holds the program only.
BUILD_TYPE=Release scripts/build.sh "$dir" -DLUMARO_BUILD_TESTS=OFF -DLUMARO_BUILD_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr
(cd "$dir" && cpack -G DEB)
ls -1 "$dir"/package/*.deb
