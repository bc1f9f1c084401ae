#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the whole test suite (under Xvfb,
# since some tests drive the real web engine).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh build
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --no-sandbox}"
cd build
xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure --timeout 600 -j "$(nproc)"
