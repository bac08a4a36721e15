#!/usr/bin/env bash
# Builds and runs the whole test suite: the shell with its unit and
# end-to-end tests, the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the Windows build with its tests under Wine,
# and a short run of every fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
fuzz_runs=${TAVRIN_FUZZ_RUNS:-10000}

step() { printf '\n==== %s\n' "$*"; }

step "build (warnings are errors)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_WERROR=ON
cmake --build build -j "$jobs"

step "unit and end-to-end tests"
ctest --test-dir build --output-on-failure -j "$jobs" -LE bench

step "unit tests under ASan + UBSan"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_WERROR=ON \
      -DTAVRIN_PORTABLE_ONLY=ON -DTAVRIN_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -L unit

step "Windows build under Wine (its libraries are built on the first configure)"
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTAVRIN_WERROR=ON
cmake --build build-win -j "$jobs" --target tavrin-desktop wine_test_programs
ctest --test-dir build-win -L wine --output-on-failure

step "fuzzers ($fuzz_runs runs each)"
CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTAVRIN_FUZZ=ON -DTAVRIN_TESTS=ON
cmake --build build-fuzz -j "$jobs" --target fuzzers
for fuzzer in $(find build-fuzz/tests/fuzz -maxdepth 2 -type f -perm -u+x -name '*_fuzz' | sort); do
  echo "-- $(basename "$fuzzer")"
  "$fuzzer" -runs="$fuzz_runs" -max_len=4096 -timeout=25 -max_total_time=180 -rss_limit_mb=2048 2>&1 | tail -n 2
  [[ ${PIPESTATUS[0]} -eq 0 ]] || { echo "fuzzer $(basename "$fuzzer") failed"; exit 1; }
done
echo "all fuzzers ran clean"
