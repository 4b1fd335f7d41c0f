#!/usr/bin/env bash
# Builds the Windows executable on its own: build-windows/launcher-app/kestrelvane_launcher.exe
# (or under $BUILD_DIR), cross-compiled with mingw-w64. Its tests run under Wine:
# ctest --test-dir build-windows.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build_dir=${BUILD_DIR:-build-windows}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
cmake --build "$build_dir" --target kestrelvane_launcher
echo "build-windows: $build_dir/launcher-app/kestrelvane_launcher.exe"
