#!/usr/bin/env bash
# Screenshots of the program's windows for the README: starts the sandbox
# head-end and the real program under Xvfb, once per window, and writes
# docs/<name>.png.
#
#   scripts/screenshots.sh [build-dir] [name ...]     (default: build, every window)
#
# A window adds itself with one row in SHOTS below:
#   name | part of its window title | credentials stored before the start
#        | ready when this file exists in the data folder ("-": once shown)
#        | environment for the start
# LUMARO_SHOW_WINDOW=<name> opens a window that has no trigger of its own at
# start-up (TfrmMain::ShowNamedWindow); LUMARO_REGION=<state> answers the
# region question of the first line-up without showing the window.
set -euo pipefail
cd "$(dirname "$0")/.."

SHOTS=(
  "login|Einstellungen|none|-|"
  "region|Region|demo|-|"
  "control-centre-channels|Lumaro Max|demo|epgbuffer.db|LUMARO_REGION=Bayern LUMARO_SHOW_WINDOW=channels"
  "control-centre-guide|Lumaro Max|demo|epgbuffer.db|LUMARO_REGION=Bayern LUMARO_SHOW_WINDOW=guide"
  "remote|Remote|demo|epgbuffer.db|LUMARO_REGION=Bayern LUMARO_SHOW_WINDOW=remote"
  "about|Über|demo|epgbuffer.db|LUMARO_REGION=Bayern LUMARO_SHOW_WINDOW=about"
)

build=${1:-build}
[ $# -gt 0 ] && shift
wanted=("$@")
for tool in Xvfb xwininfo import; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing" >&2; exit 1; }
done
for binary in "$build/lumaromax" "$build/tools/lumaro-headend" "$build/tools/lumaro-inspect"; do
  [ -x "$binary" ] || { echo "screenshots: $binary is missing (build first)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $2 seconds for the command $1 to succeed.
await() {
  local tries=$(( $2 * 10 ))
  for _ in $(seq 1 "$tries"); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

mkdir -p "$work/headend"
"$build/tools/lumaro-headend" --data "$work/headend" > "$work/headend.url" &
pids+=($!)
await '[ -s "$work/headend.url" ]' 20 || { echo "screenshots: the head-end did not start" >&2; exit 1; }
url=$(head -n 1 "$work/headend.url")

display=":$(( 90 + RANDOM % 400 ))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
await 'xwininfo -root >/dev/null 2>&1' 20 || { echo "screenshots: Xvfb did not start" >&2; exit 1; }

# The id of the biggest mapped window whose title contains $1.
window_id() {
  xwininfo -root -tree 2>/dev/null | grep -F "\"" | grep -F "$1" |
    awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, s, /[x+]/); print s[1] * s[2], $1 } }' |
    sort -n | tail -n 1 | cut -d' ' -f2
}

mkdir -p docs
for row in "${SHOTS[@]}"; do
  IFS='|' read -r name title credentials ready env <<< "$row"
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then
    continue
  fi
  data="$work/data-$name"
  mkdir -p "$data"
  if [ "$credentials" = demo ]; then
    LUMARO_DATA_DIR="$data" "$build/tools/lumaro-inspect" store-credentials demo@lumaro.example demo1234 >/dev/null
  fi
  # shellcheck disable=SC2086
  env LUMARO_DATA_DIR="$data" LUMARO_SERVICE_URL="$url" QTWEBENGINE_DISABLE_SANDBOX=1 $env \
    "$build/lumaromax" > "$work/$name.log" 2>&1 &
  program=$!
  pids+=($program)
  if ! await '[ -n "$(window_id "$title")" ]' 60; then
    echo "screenshots: no window \"$title\" for $name (see $work/$name.log)" >&2
    exit 1
  fi
  if [ "$ready" != "-" ]; then
    await '[ -s "$data/Kandrel/Lumaro/$ready" ]' 120 || echo "screenshots: $name: $ready did not appear; taking it as it is" >&2
  fi
  # Lets the window finish painting; after a guide import, also lets the
  # import's toast (2.2 s) fade out so it covers nothing.
  if [ "$ready" != "-" ]; then sleep 3.5; else sleep 1.5; fi
  import -window "$(window_id "$title")" "docs/$name.png"
  echo "docs/$name.png"
  kill -TERM "$program" 2>/dev/null || true
  await '! kill -0 "$program" 2>/dev/null' 30 || kill -KILL "$program" 2>/dev/null || true
done
