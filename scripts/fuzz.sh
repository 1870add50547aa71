#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 30), starting from
# the seeds in tests/fuzz/corpus/TARGET and keeping what it learns in build-fuzz/corpus/TARGET.
# A finding stops with a non-zero exit status and leaves its input in build-fuzz/findings/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 1800 fuzz_markon
# Turn each finding into a regression test before fixing it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_orbella fuzz_markon fuzz_ini fuzz_xlsx fuzz_xls fuzz_http)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELA_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build-fuzz/findings
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus"
  seeds=()
  [ -d "tests/fuzz/corpus/$t" ] && seeds=("tests/fuzz/corpus/$t")
  echo "== $t for ${seconds}s"
  # The engine's own lock files go to a folder of the run, whoever runs it.
  FIREBIRD_LOCK=$root/build-fuzz/lock build-fuzz/tests/fuzz/"$t" "$corpus" "${seeds[@]}" \
    -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -timeout=20 \
    -artifact_prefix=build-fuzz/findings/"$t"- -print_final_stats=1 2>&1 |
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' || true
  test "${PIPESTATUS[0]}" -eq 0 || { echo "$t: finding in build-fuzz/findings/" >&2; exit 1; }
done
