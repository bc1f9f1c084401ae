#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages and the
# npm registry. Idempotent: when everything is present it changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config clang
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
  qt6-webchannel-dev libqt6webenginecore6-bin qt6-tools-dev-tools
  libcurl4-openssl-dev libcpp-httplib-dev libssl-dev libzip-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  xvfb xauth dbus-x11 ffmpeg imagemagick dpkg-dev curl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js may come from another distribution channel; only install it when absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Shaka Player comes from the npm registry at the locked version.
if [ -f package-lock.json ] && [ ! -f node_modules/shaka-player/dist/shaka-player.compiled.js ]; then
  echo "setup: installing npm packages"
  npm ci --no-audit --no-fund --loglevel=error
fi

# Test streams of the sandbox head-end (generated with ffmpeg, never committed).
tools/headend/make_media.sh .cache/media
