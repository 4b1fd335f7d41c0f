#!/usr/bin/env bash
# The demo: a small launcher folder patched against a demo data set served on a loopback port.
#   bash scripts/demo.sh                    headless: one patch run on the console
#   bash scripts/demo.sh --desktop          the window, showing the sample page of
#                                           examples/launcher-page; without a display it runs
#                                           under Xvfb, clicks through a patch run by itself and
#                                           saves a screenshot of the finished page to
#                                           .demo/desktop-demo.png
#   bash scripts/demo.sh --refresh-picture  the click-through under Xvfb, whether or not there is
#                                           a display, its screenshot then copied over the
#                                           README's picture, docs/desktop-demo.png
# Installs what it needs, builds, serves, runs, shows the outcome, stops. Everything it makes
# stays in .demo/ (ignored by git); only --refresh-picture changes a file of the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
demo=$root/.demo
title="Kestrelvane demo"
screenshot=$demo/desktop-demo.png
picture=$root/docs/desktop-demo.png

# --click-through: the part that runs under Xvfb (see the end of the file).
case "${1:-}" in
  --click-through) mode=click-through ;;
  --desktop) mode=desktop ;;
  --refresh-picture) mode=refresh-picture ;;
  "") mode=headless ;;
  *)
    echo "usage: bash scripts/demo.sh [--desktop | --refresh-picture]" >&2
    exit 2
    ;;
esac

# The screen position of the first button of a colour in window $1, from a screenshot; waits
# until one shows (a disabled button is paler). Prints "x y" relative to the window.
find_button() {
  local window=$1 colour=$2
  for _ in $(seq 150); do
    if maim -f bmp -i "$window" | python3 -c "$(cat <<'PY'
import struct, sys
want = tuple(int(c) for c in sys.argv[1].split(","))
data = sys.stdin.buffer.read()
offset, = struct.unpack_from("<I", data, 10)
width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
step = bits // 8
stride = (width * step + 3) & ~3
for y in range(abs(height)):
    row = offset + (height - 1 - y if height > 0 else y) * stride
    for x in range(width):
        b, g, r = data[row + x * step:row + x * step + 3]
        if (r, g, b) == want:
            end = x
            while end + 1 < width and tuple(data[row + (end + 1) * step:row + (end + 1) * step + 3][::-1]) == want:
                end += 1
            print((x + end) // 2, y + 6)
            sys.exit(0)
sys.exit(1)
PY
)" "$colour"; then return 0; fi
    sleep 0.2
  done
  echo "demo: no button of colour $colour appeared" >&2
  return 1
}

# Waits until the launcher's log (the page writes to it) has a line with the text.
wait_for_log() {
  for _ in $(seq 300); do
    grep -q "$1" "$demo/launcher.log" && return 0
    sleep 0.2
  done
  echo "demo: the page never logged \"$1\"" >&2
  return 1
}

click() {
  local window=$1 x y
  read -r x y
  xdotool mousemove --window "$window" "$x" "$y" click 1
}

if [ $mode = click-through ]; then
  # The sample page's Patch, Play and Quit buttons (examples/launcher-page/launcher.css).
  patch_colour=46,155,106 play_colour=217,142,43 quit_colour=74,85,104
  "$demo/launcher/kestrelvane_launcher" >"$demo/launcher.log" 2>&1 &
  app=$!
  trap 'kill $app 2>/dev/null || true' EXIT
  window=$(xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1)
  echo "== window $window: clicking Patch"
  find_button "$window" $patch_colour | click "$window"
  wait_for_log "patch completed"
  echo "== the run completed: clicking Play"
  find_button "$window" $play_colour | click "$window"
  wait_for_log "started client"
  # The window shows what the page drew a moment later, under load at times a second or more.
  xdotool mousemove --window "$window" 1 1
  sleep 2
  maim --hidecursor -i "$window" "$screenshot"
  echo "== screenshot of the finished page: $screenshot"
  echo "== clicking Quit"
  find_button "$window" $quit_colour | click "$window"
  set +e
  wait $app
  code=$?
  set -e
  trap - EXIT
  echo "== the page's log records:"
  grep -E '\]\[(info|warning|error)\]' "$demo/launcher.log" | sed 's/^/  /' || true
  echo "== the launcher ended with $code"
  exit $code
fi

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kestrelvane_launcher

rm -rf "$demo"
mkdir -p "$demo/server/files/data/maps" "$demo/server/files/bin" "$demo/launcher"

echo "== demo data set"
python3 - "$demo/server/files" <<'PY'
import os, random, sys
base = sys.argv[1]
rng = random.Random(7)
def write(rel, data):
    with open(os.path.join(base, rel), "wb") as f:
        f.write(data)
write("readme.txt", b"Kestrelvane demo client, build 2\n")
write("data/textures.pak", rng.randbytes(6 * 1024 * 1024 + 123))
write("data/maps/harbour map.map", rng.randbytes(48 * 1024))
write("bin/client.exe", b"#!/bin/sh\necho demo client > client-started.txt\n")
PY
python3 scripts/make-manifest.py "$demo/server/files" -o "$demo/server/manifest.toml"
grep -c '^\[\[files\]\]' "$demo/server/manifest.toml" | sed 's/^/files in manifest: /'
# The launcher page beside the manifest; its release-notes link points into files/.
cp examples/launcher-page/* "$demo/server/"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$demo/server" >"$demo/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  curl -fs "http://127.0.0.1:$port/manifest.toml" >/dev/null 2>&1 && break
  sleep 0.1
done
echo "== data server on http://127.0.0.1:$port/"

echo "== launcher folder: one file outdated, one missing"
cp build/launcher-app/kestrelvane_launcher "$demo/launcher/"
# The configuration is the commented example, examples/kestrelvane_launcher.toml, with this
# demo's title and loopback addresses, and plain http allowed for them.
base=http://127.0.0.1:$port/
sed -e "s|^title = .*|title = \"$title\"|" -e "s|https://patch\.example\.com/|$base|" \
  -e "s|^allow_http = false|allow_http = true|" examples/kestrelvane_launcher.toml \
  >"$demo/launcher/kestrelvane_launcher.toml"
for line in "title = \"$title\"" "launcher_url = \"${base}index.html\"" "manifest_url = \"${base}manifest.toml\"" \
  "data_url = \"${base}files/\"" 'client = "bin/client.exe"' "allow_http = true"; do
  grep -qxF "$line" "$demo/launcher/kestrelvane_launcher.toml" ||
    { echo "demo: examples/kestrelvane_launcher.toml no longer gives: $line" >&2; exit 1; }
done
mkdir -p "$demo/launcher/data/maps" "$demo/launcher/bin"
cp "$demo/server/files/bin/client.exe" "$demo/launcher/bin/"
chmod +x "$demo/launcher/bin/client.exe"
cp "$demo/server/files/data/maps/harbour map.map" "$demo/launcher/data/maps/"
echo "Kestrelvane demo client, build 1" >"$demo/launcher/readme.txt"   # outdated
# data/textures.pak is missing

if [ $mode = refresh-picture ]; then
  echo "== the launcher runs under Xvfb and the demo clicks through a patch run"
  xvfb-run -a -s "-screen 0 1280x1024x24" bash scripts/demo.sh --click-through
  cp "$screenshot" "$picture"
  echo "== the README's picture is refreshed: $picture"
  exit 0
fi

if [ $mode = desktop ]; then
  if [ -n "${DISPLAY:-}" ]; then
    echo "== kestrelvane_launcher in its window: press Patch, then Play; Quit ends the demo"
    set +e
    "$demo/launcher/kestrelvane_launcher" 2>&1 | tee "$demo/launcher.log"
    code=${PIPESTATUS[0]}
    set -e
    [ -f "$demo/launcher/client-started.txt" ] && echo "== the demo client was started"
  else
    echo "== no display: the launcher runs under Xvfb and the demo clicks through a patch run"
    set +e
    xvfb-run -a -s "-screen 0 1280x1024x24" bash scripts/demo.sh --click-through
    code=$?
    set -e
  fi
  echo "== exit code $code"
  exit $code
fi

echo "== kestrelvane_launcher --headless-patch"
# Progress lines come every 64 KiB; show the first of each file and count the rest.
set +e
"$demo/launcher/kestrelvane_launcher" --headless-patch | awk '
  /^\[patch:file-progress\]/ { if (shown++ == 0) print; else hidden++; next }
  { if (hidden) print "  ... " hidden " more [patch:file-progress] lines"; hidden = 0; shown = 0; print }'
code=${PIPESTATUS[0]}
set -e
echo "== exit code $code"
if [ $code -eq 0 ]; then
  echo "== second run: nothing left to do"
  "$demo/launcher/kestrelvane_launcher" --headless-patch | tail -n 7
fi
exit $code
