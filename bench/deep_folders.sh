#!/usr/bin/env bash
# The time a headless run takes to install one file under DEPTH nested folders (1,000 by
# default), none of which exist yet, for each executable that the build folder holds (the
# Windows one under Wine). The folders are made name by name, each in the one made before, so
# the time should grow with the depth alone.
#
#   bash bench/deep_folders.sh [BUILD_DIR]     DEPTH=1500 bash bench/deep_folders.sh
#   WINE_PREFIX=DIR: another Wine prefix than the build folder's own
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=$(realpath "${1:-build}")
depth=${DEPTH:-1000}
work=$(mktemp -d /tmp/kv-bench-deep-XXXXXX)
server=
trap 'if [ -n "$server" ]; then kill "$server"; fi; rm -rf "$work"' EXIT

relative=$(python3 -c "print('/'.join(['d'] * $depth) + '/f.bin')")
mkdir -p "$work/server/files/$(dirname "$relative")"
echo "deep content" >"$work/server/files/$relative"
# Written here: a walk of the folders would go deeper than a script's recursion allows.
python3 - "$work/server" "$relative" <<'PY'
import hashlib, sys
root, relative = sys.argv[1], sys.argv[2]
data = open(f"{root}/files/{relative}", "rb").read()
with open(f"{root}/manifest.toml", "w") as manifest:
    manifest.write('manifest_version = 1\nhash_algorithm = "md5"\n\n[[files]]\n')
    manifest.write(f'path = "{relative}"\nsize = {len(data)}\nmd5 = "{hashlib.md5(data).hexdigest()}"\n')
PY
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/server" >/dev/null 2>&1 &
server=$!
until python3 -c "import socket; socket.create_connection(('127.0.0.1', $port))" 2>/dev/null; do sleep 0.2; done

run_one() {  # NAME EXECUTABLE FILE_NAME [RUNNER...]
  local name=$1 exe=$2 file_name=$3
  shift 3
  local folder=$work/launcher-$name
  rm -rf "$folder" && mkdir -p "$folder"
  cp "$exe" "$folder/$file_name"
  sed -e "s|@PORT@|$port|g" >"$folder/kestrelvane_launcher.toml" <<'CONF'
config_version = 1
title = "deep folders"
launcher_url = "http://127.0.0.1:@PORT@/index.html"
manifest_url = "http://127.0.0.1:@PORT@/manifest.toml"
data_url = "http://127.0.0.1:@PORT@/files/"
[calls]
game = "game.exe"
[security]
allow_http = true
CONF
  local start end
  start=$(date +%s.%N)
  (cd "$folder" && "$@" "$folder/$file_name" --headless-patch >/dev/null)
  end=$(date +%s.%N)
  cmp -s "$folder/$relative" "$work/server/files/$relative"
  printf '%-8s depth %5d  %6.2f s\n' "$name" "$depth" "$(echo "$end - $start" | bc)"
}

run_one linux "$build/launcher-app/kestrelvane_launcher" kestrelvane_launcher
windows_exe=$build/windows/launcher-app/kestrelvane_launcher.exe
if [ -f "$windows_exe" ]; then
  prefix=${WINE_PREFIX:-$build/windows/wine-prefix}
  bash scripts/wine-run.sh "$prefix" cmd.exe /c exit
  run_one windows "$windows_exe" kestrelvane_launcher.exe bash "$repo/scripts/wine-run.sh" "$prefix"
fi
