#!/usr/bin/env bash
# The test command: installs what the build needs, configures, builds and runs every test, in the
# ordinary tree and in two sanitizer trees beside it (README, Tests), all at once.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
asan_dir=$build_dir-asan
tsan_dir=$build_dir-tsan
jobs=$(nproc)

# The suites that run threads, for ThreadSanitizer: the progress channel and the patch's control,
# parallel_for and the manifest read in pieces, the HTTP client's transfers, the launch calls'
# waits, the shell's pool tasks and their hand-off to the main thread, and the executable's kill
# and exit tests.
tsan_suites="core_progress_channel_test;core_patch_test;core_patch_faults_test"
tsan_suites+=";core_parallel_for_test;core_manifest_test;core_http_client_test"
tsan_suites+=";core_large_stack_thread_test;core_call_test;webshell_application_test"
tsan_suites+=";e2e_kill_test;e2e_exit_test"

configure() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRELVANE_WERROR=ON "${@:2}"
}

# A sanitizer tree's lines, marked with its name, as they come.
marked() {
  local name=$1
  shift
  "$@" 2>&1 | sed -u "s/^/[$name] /"
}

run_tests() {
  ctest --test-dir "$1" --output-on-failure --timeout 300 -j "$jobs"
}

# The ordinary tree, then its tests. The Windows tests run under Wine. Its prefix is made and its
# server started now, detached, so that no helper process of Wine holds the test runner's output
# pipes. (The callers test the status, under which `set -e` does not hold: each step is checked.)
ordinary() {
  cmake --build "$build_dir" -j "$jobs" || return 1
  local wine_prefix=$build_dir/windows/wine-prefix
  if [ -d "$build_dir/windows" ]; then
    bash scripts/wine-run.sh "$wine_prefix" cmd.exe /c exit || return 1
    trap 'WINEPREFIX=$(realpath "$wine_prefix") /usr/lib/wine/wineserver -k || true' EXIT
  fi
  run_tests "$build_dir"
}

# The sanitizer trees build one after the other beside the ordinary tree, so that two builds at
# most share the cores; their tests then run at once.
sanitized() {
  marked asan cmake --build "$asan_dir" -j "$jobs" || return 1
  marked tsan cmake --build "$tsan_dir" -j "$jobs" || return 1
  marked tsan run_tests "$tsan_dir" &
  local tsan=$!
  local failed=0
  marked asan run_tests "$asan_dir" || failed=1
  wait "$tsan" || failed=1
  return "$failed"
}

everything() {
  sanitized &
  local sanitizers=$!
  local failed=0
  ordinary || failed=1
  wait "$sanitizers" || failed=1
  return "$failed"
}

# The builds and tests run inside the virtual X server (below), as this script once more.
if [ "${1:-}" = --under-display ]; then
  everything
  exit
fi

bash scripts/install-deps.sh
configure "$build_dir"
configure "$asan_dir" -DKESTRELVANE_SANITIZER=address -DKESTRELVANE_DESKTOP_TESTS=OFF
configure "$tsan_dir" -DKESTRELVANE_SANITIZER=thread "-DKESTRELVANE_TEST_SUITES=$tsan_suites"

# Desktop tests need a display; every test runs under one virtual X server. It must not reset
# when its last client leaves (-noreset): a test that connects while another one's departure
# resets it is refused, and tests run at once come and go all the time.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash scripts/test.sh --under-display
