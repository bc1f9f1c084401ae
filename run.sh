#!/usr/bin/env bash
# Sets up what is missing, builds, starts the sandbox head-end and the client
# against it, signed in to the demo account.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh build

demo="$PWD/build/demo"
mkdir -p "$demo/data" "$demo/headend"
./build/tools/lumaro-headend --data "$demo/headend" > "$demo/headend.url" &
headend_pid=$!
trap 'kill $headend_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$demo/headend.url" ] && break
  sleep 0.1
done
url=$(head -n 1 "$demo/headend.url")
echo "Sandbox head-end: $url"

export LUMARO_SERVICE_URL="$url"
export LUMARO_DATA_DIR="$demo/data"
# The demo account's credentials, stored as the client stores them, unless
# credentials are stored already: those stay, and when they do not sign in the
# program asks for new ones in its login window.
settings="$demo/data/Kandrel/Lumaro/settings.ini"
if ! grep -q '^Username=.' "$settings" 2>/dev/null; then
  ./build/tools/lumaro-inspect store-credentials "demo@lumaro.example" "demo1234" >/dev/null 2>&1 || true
fi
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the client under Xvfb."
  exec_cmd=(xvfb-run -a -s "-screen 0 1600x900x24")
else
  exec_cmd=()
fi
"${exec_cmd[@]}" ./build/lumaromax
