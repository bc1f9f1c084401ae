#!/bin/sh
# Writes docs/smart-epg.png, docs/preview.png and docs/replay.png: the
# smart-EPG page with results, the event preview over the guide and the
# replay page, filled from the in-process sandbox head-end on the offscreen
# platform. Run from the source folder after configuring ./build.
set -e
cd "$(dirname "$0")/.."
CCACHE_BASEDIR=$PWD cmake --build build -j2 --target test_guide
LUMARO_SCREENSHOT_DIR="$PWD/docs" QT_QPA_PLATFORM=offscreen \
    build/tests/test_guide --gtest_filter='LibraryScreenshot.*'
