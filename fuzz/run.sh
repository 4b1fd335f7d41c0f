#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a set time.
#
#   bash fuzz/run.sh                    every target for 300 s, one after another
#   bash fuzz/run.sh --seconds 60 config path_rules
#   bash fuzz/run.sh --smoke            every target for 15 s side by side, fresh corpora (the
#                                       test run's pass); fails on any crash, leak or property
#
# Findings go to fuzz/out/crashes/ (or <build dir>/crashes/); each one names its reproducer:
# run the target with that file as its only argument.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

seconds=300
smoke=false
build_dir=$here/out/build
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=true; seconds=15 ;;
    --seconds) seconds=$2; shift ;;
    --build-dir) build_dir=$2; shift ;;
    *) targets+=("$1") ;;
  esac
  shift
done
[ ${#targets[@]} -gt 0 ] || targets=(manifest config path_rules download_url)

cxx=${FUZZ_CXX:-$(command -v clang++-19 || true)}
if [ -z "$cxx" ]; then
  echo "fuzz: clang++-19 not found (scripts/install-deps.sh installs clang-19 and libclang-rt-19-dev)" >&2
  exit 1
fi

cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build_dir" -- $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

out=$(dirname "$build_dir")
$smoke && out=$build_dir
crashes=$out/crashes
mkdir -p "$crashes"

run_target() {
  local name=$1 corpus
  if $smoke; then
    corpus=$(mktemp -d)
  else
    corpus=$out/corpus/$name
    mkdir -p "$corpus"
  fi
  local dict=()
  [ -f "$here/$name.dict" ] && dict=(-dict="$here/$name.dict")
  local log=$crashes/$name.log
  local code=0
  "$build_dir/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -artifact_prefix="$crashes/$name-" -print_final_stats=1 "${dict[@]}" \
    "$corpus" "$here/corpus/$name" >"$log" 2>&1 || code=$?
  $smoke && rm -rf "$corpus"
  if [ $code -ne 0 ]; then
    echo "fuzz: $name FAILED (exit $code); the last lines of $log:" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
  echo "fuzz: $name ok, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds}s"
}

failed=0
if $smoke; then
  pids=()
  for name in "${targets[@]}"; do run_target "$name" & pids+=($!); done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
else
  for name in "${targets[@]}"; do run_target "$name" || failed=1; done
fi
exit $failed
