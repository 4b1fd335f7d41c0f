#!/usr/bin/env bash
# The test command: installs what the build needs, configures, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRELVANE_WERROR=ON
cmake --build "$build_dir"
# The Windows tests run under Wine. Its prefix is made and its server started now, detached, so
# that no helper process of Wine holds the test runner's output pipes.
wine_prefix=$build_dir/windows/wine-prefix
if [ -d "$build_dir/windows" ]; then
  bash scripts/wine-run.sh "$wine_prefix" cmd.exe /c exit
  trap 'WINEPREFIX=$(realpath "$wine_prefix") /usr/lib/wine/wineserver -k || true' EXIT
fi
# Desktop tests need a display; every test runs under one virtual X server. It must not reset
# when its last client leaves (-noreset): a test that connects while another one's departure
# resets it is refused, and tests run at once come and go all the time.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir "$build_dir" --output-on-failure --timeout 300 -j "$(nproc)"
