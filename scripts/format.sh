#!/usr/bin/env bash
# Formats the C++ sources by .clang-format. With --check it changes nothing, names every file
# that is not formatted and fails if there is one.
#
#   bash scripts/format.sh           format in place
#   bash scripts/format.sh --check   check only
set -euo pipefail
cd "$(dirname "$0")/.."

# One pinned version: another one formats some constructs differently.
formatter=clang-format-14
check=false
case "${1:-}" in
  "") ;;
  --check) check=true ;;
  *) echo "usage: bash scripts/format.sh [--check]" >&2; exit 2 ;;
esac
command -v "$formatter" >/dev/null || { echo "format: $formatter is missing (bash scripts/install-deps.sh)" >&2; exit 2; }

files=()
while IFS= read -r file; do
  [ -f "$file" ] && files+=("$file")
done < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp' '*.h')

if ! $check; then
  "$formatter" -i "${files[@]}"
  exit 0
fi

# One formatter process for every file: starting one per file costs minutes on a loaded machine.
report=$("$formatter" --dry-run -Werror "${files[@]}" 2>&1) && exit_code=0 || exit_code=$?
mapfile -t unformatted < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" |
  sort -u)
for file in "${unformatted[@]}"; do echo "not formatted: $file"; done
if [ "${#unformatted[@]}" -gt 0 ]; then
  echo "format: ${#unformatted[@]} of ${#files[@]} files differ; bash scripts/format.sh formats them" >&2
  exit 1
fi
if [ "$exit_code" -ne 0 ]; then
  printf '%s\n' "$report" >&2
  exit "$exit_code"
fi
echo "format: ${#files[@]} files formatted"
