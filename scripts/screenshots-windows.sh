#!/usr/bin/env bash
# Writes docs/remote.png, docs/about.png and docs/puzzle.png from the built
# window tests, on a virtual display so the pictures look like the desktop's.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target test_windows
export LUMARO_SCREENSHOT_DIR=$PWD/docs
xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/tests/test_windows" --gtest_also_run_disabled_tests --gtest_filter='Screenshots.*'
