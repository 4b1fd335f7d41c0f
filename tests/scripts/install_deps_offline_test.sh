#!/usr/bin/env bash
# With every package and the source entries in place, scripts/install-deps.sh says so and stops:
# it neither updates the package lists nor installs anything. apt-get and sudo are stand-ins here
# that note each call, so any call to them fails the test.
set -euo pipefail
repository=$1
stand_ins=$(mktemp -d)
trap 'rm -rf "$stand_ins"' EXIT
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\nexit 1\n' "$tool" "$stand_ins" > "$stand_ins/$tool"
  chmod +x "$stand_ins/$tool"
done

output=$(PATH="$stand_ins:$PATH" bash "$repository/scripts/install-deps.sh" 2>&1) || true
if [ -f "$stand_ins/calls" ]; then
  echo "install-deps called: $(cat "$stand_ins/calls")" >&2
  exit 1
fi
if [ "$output" != "install-deps: all packages present" ]; then
  echo "install-deps printed: $output" >&2
  exit 1
fi
