#!/usr/bin/env bash
# The demo: a headless patch of a small launcher folder against a demo data set served on a
# loopback port. Installs what it needs, builds, serves, patches, shows the outcome, stops.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kestrelvane_launcher

demo=$root/.demo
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
write("bin/client.exe", b"#!/bin/sh\necho demo client\n")
PY
python3 scripts/make-manifest.py "$demo/server/files" -o "$demo/server/manifest.toml"
grep -c '^\[\[files\]\]' "$demo/server/manifest.toml" | sed 's/^/files in manifest: /'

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
cat >"$demo/launcher/kestrelvane_launcher.toml" <<TOML
config_version = 1
title = "Kestrelvane demo"
launcher_url = "http://127.0.0.1:$port/index.html"
manifest_url = "http://127.0.0.1:$port/manifest.toml"
data_url = "http://127.0.0.1:$port/files/"

[calls]
client = "bin/client.exe"

[security]
allow_http = true
TOML
mkdir -p "$demo/launcher/data/maps" "$demo/launcher/bin"
cp "$demo/server/files/bin/client.exe" "$demo/launcher/bin/"
cp "$demo/server/files/data/maps/harbour map.map" "$demo/launcher/data/maps/"
echo "Kestrelvane demo client, build 1" >"$demo/launcher/readme.txt"   # outdated
# data/textures.pak is missing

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
