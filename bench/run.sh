#!/usr/bin/env bash
# The patch benchmarks: headless patch runs of kestrelvane_launcher against a real static file
# server (nginx on a loopback port), beside what a user would script by hand (one curl process
# over one reused connection, then md5sum -c). Prints a table of medians (also written to
# bench/out/results.md); about 10 minutes, a first run longer while it builds and makes the data.
#
#   bash bench/run.sh            all workloads
#   RUNS=3 bash bench/run.sh     fewer repetitions
#   bash bench/run.sh --clean    remove the data sets afterwards (kept in bench/out/ otherwise)
#   BEFORE=REV bash bench/run.sh also time kestrelvane_launcher built from git revision REV, in
#                                the same runs (rows marked "before")
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
out=$repo/bench/out
clean=false
[ "${1:-}" = "--clean" ] && clean=true

bash scripts/install-deps.sh
build=$out/build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRELVANE_TESTS=OFF >/dev/null
cmake --build "$build" --target kestrelvane_launcher
before_args=()
if [ -n "${BEFORE:-}" ]; then
  rm -rf "$out/before-src"
  mkdir -p "$out/before-src"
  git archive "$BEFORE" | tar -x -C "$out/before-src"
  cmake -S "$out/before-src" -B "$out/before-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTRELVANE_TESTS=OFF >/dev/null
  cmake --build "$out/before-build" --target kestrelvane_launcher
  before_args=(--before "$out/before-build/launcher-app/kestrelvane_launcher")
fi

mkdir -p "$out"
python3 bench/make_data.py "$out" "$repo"

# The server: its own configuration and temporary folders, nothing of the system's nginx.
nginx_dir=$(mktemp -d /tmp/kv-bench-nginx-XXXXXX)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$nginx_dir/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $nginx_dir/nginx.pid;
error_log $nginx_dir/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 300s;
  keepalive_requests 1000000;
  types { }
  default_type application/octet-stream;
  client_body_temp_path $nginx_dir/body;
  proxy_temp_path $nginx_dir/proxy;
  fastcgi_temp_path $nginx_dir/fastcgi;
  uwsgi_temp_path $nginx_dir/uwsgi;
  scgi_temp_path $nginx_dir/scgi;
  server {
    listen 127.0.0.1:$port;
    root $out/server;
  }
}
CONF
nginx -p "$nginx_dir" -c "$nginx_dir/nginx.conf" &
nginx_pid=$!
cleanup() {
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$nginx_dir" "$out/work"  # the launcher folders of the runs: several GiB
  if $clean; then rm -rf "$out/server" "$out/data.stamp"; fi
}
trap cleanup EXIT
for _ in $(seq 100); do
  curl -fs "http://127.0.0.1:$port/w3/manifest.toml" -o /dev/null && break
  sleep 0.1
done
curl -fs "http://127.0.0.1:$port/w3/manifest.toml" -o /dev/null || { cat "$nginx_dir/error.log"; exit 1; }
echo "== nginx on 127.0.0.1:$port"

python3 bench/measure.py --out "$out" --port "$port" --launcher "$build/launcher-app/kestrelvane_launcher" \
  --runs "${RUNS:-5}" "${before_args[@]}"
