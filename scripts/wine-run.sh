#!/usr/bin/env bash
# Runs a Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGS...]. Makes the Wine prefix
# on first use and keeps a Wine server running for it, started detached, so that Wine's helper
# processes never hold a caller's output pipes open.
set -euo pipefail

prefix=$(realpath -m "$1")  # Wine takes only an absolute prefix
shift
wine_bin=/usr/lib/wine
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Nothing run here shows a window; without a display Wine answers a message box at once rather
# than waiting for a click that never comes.
unset DISPLAY

# The server outlives each program, so that a start costs a few hundredths of a second rather
# than a second; it ends by itself ten minutes after the last program. Starting it while one
# runs is a harmless no-op. Detached: neither its output nor its process group is the caller's.
start_detached() { setsid "$@" </dev/null >/dev/null 2>&1 9>&-; }

if [ ! -f "$prefix/.ready" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -f "$prefix/.ready" ]; then
      start_detached "$wine_bin/wineserver" -p600 || true
      start_detached "$wine_bin/wine64" wineboot --init
      touch "$prefix/.ready"
    fi
  ) 9>"$prefix.lock"
fi
# A server started just now gets its service processes from a throwaway program of its own.
if start_detached "$wine_bin/wineserver" -p600; then start_detached "$wine_bin/wine64" cmd.exe /c exit || true; fi

# A standard stream that the caller closed must stay missing for the program, as it is on Windows,
# rather than become a descriptor that Wine itself opens next: /dev/null takes its place, where
# writes are dropped as they are to a missing stream.
for fd in 0 1 2; do
  [ -e /proc/self/fd/$fd ] || eval "exec $fd<>/dev/null"
done
exec "$wine_bin/wine64" "$@"
