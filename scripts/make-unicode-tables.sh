#!/usr/bin/env bash
# Regenerates launcher-core/text/unicode_tables.cpp from the host's ICU (libicu-dev). Run it after
# an ICU upgrade; the test unicode_tables_current says when it is due.
set -euo pipefail
cd "$(dirname "$0")/.."

generator_dir=$(mktemp -d)
trap 'rm -rf "$generator_dir"' EXIT
g++ -std=c++23 -O2 -I. tools/unicode-tables/generate.cpp \
  $(pkg-config --cflags --libs icu-uc icu-i18n) -o "$generator_dir/generate"
"$generator_dir/generate" launcher-core/text/unicode_tables.cpp
echo "wrote launcher-core/text/unicode_tables.cpp"
