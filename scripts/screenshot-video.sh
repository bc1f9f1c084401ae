#!/bin/sh
# Saves docs/video.png: the video window playing a sandbox channel with its
# bars, banner and format info showing, under a private Xvfb display.
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target bench_gui_zap
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD/bench/bench_gui_zap" --screenshot docs/video.png
