#!/usr/bin/env bash
# Builds and runs the test suite, by tier or by step:
#
#   tools/run-tests.sh            every step below, in this order (what CI runs)
#   tools/run-tests.sh quick      the Linux build, its unit tests and the
#                                 end-to-end tests not labelled "slow"
#   tools/run-tests.sh STEP...    only the named steps:
#     linux     the shell with its unit and end-to-end tests (warnings are errors)
#     sanitize  the unit tests again under ASan + UBSan
#     windows   the Windows build with its tests under Wine
#     fuzz      a short run of every fuzzer
#
# At the end (also after a failure) a table gives each step's duration; the
# exit status is non-zero when a step failed. Compiles go through ccache
# (cmake/flags.cmake); benchmarks are not built here (TAVRIN_BENCHMARKS=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  sed -n '2,/^[^#]/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}

jobs=$(nproc)
fuzz_runs=${TAVRIN_FUZZ_RUNS:-10000}
common=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_WERROR=ON -DTAVRIN_BENCHMARKS=OFF)

say() { printf '\n==== %s\n' "$*"; }

step_linux() {
  say "build (warnings are errors)"
  cmake -S . -B build "${common[@]}"
  cmake --build build -j "$jobs"
  say "unit and end-to-end tests${ctest_label_note:-}"
  ctest --test-dir build --output-on-failure -j "$jobs" "${linux_ctest_filter[@]}"
}

step_sanitize() {
  say "unit tests under ASan + UBSan"
  cmake -S . -B build-sanitize "${common[@]}" -DTAVRIN_PORTABLE_ONLY=ON -DTAVRIN_SANITIZE=ON
  cmake --build build-sanitize -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -L unit
}

step_windows() {
  say "Windows build under Wine (its libraries are built on the first configure)"
  cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTAVRIN_WERROR=ON \
        -DTAVRIN_BENCHMARKS=OFF
  # The default target: everything the Wine tests run, and proof that it builds.
  cmake --build build-win -j "$jobs"
  # Four side by side: each has its own prefix, display and Wine server,
  # and most of their time is spent waiting (program start-up, windows,
  # Wine's server), so two cores serve four.
  ctest --test-dir build-win -L wine --output-on-failure -j 4
}

step_fuzz() {
  say "fuzzers ($fuzz_runs runs each)"
  CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTAVRIN_FUZZ=ON -DTAVRIN_TESTS=ON -DTAVRIN_BENCHMARKS=OFF
  cmake --build build-fuzz -j "$jobs" --target fuzzers
  local fuzzer out
  for fuzzer in $(find build-fuzz/tests/fuzz -maxdepth 2 -type f -perm -u+x -name '*_fuzz' | sort); do
    echo "-- $(basename "$fuzzer")"
    if ! out=$("$fuzzer" -runs="$fuzz_runs" -max_len=4096 -timeout=25 -max_total_time=180 \
                 -rss_limit_mb=2048 2>&1); then
      printf '%s\n' "$out" | tail -n 40
      echo "fuzzer $(basename "$fuzzer") failed"
      return 1
    fi
    printf '%s\n' "$out" | tail -n 2
  done
  echo "all fuzzers ran clean"
}

# What to run.
linux_ctest_filter=()
steps=()
if (($# == 0)); then
  set -- all
fi
for arg in "$@"; do
  case $arg in
    all) steps+=(linux sanitize windows fuzz) ;;
    quick)
      steps+=(linux)
      linux_ctest_filter=(-LE slow)
      ctest_label_note=" (quick: without the tests labelled slow)"
      ;;
    linux|sanitize|windows|fuzz) steps+=("$arg") ;;
    -h|--help) usage ;;
    *) echo "run-tests.sh: unknown tier or step '$arg'" >&2; usage ;;
  esac
done

# The table of step durations, printed however the run ends.
names=()
results=()
seconds=()
started=$SECONDS
report() {
  local status=$? i
  if ((${#names[@]})) && [[ ${results[last]} == running ]]; then
    results[last]=stopped
    seconds[last]=$((SECONDS - begin))
  fi
  printf '\n==== step durations\n'
  for i in "${!names[@]}"; do
    printf '%-10s %-8s %6dm%02ds\n' "${names[$i]}" "${results[$i]}" \
      $((seconds[i] / 60)) $((seconds[i] % 60))
  done
  printf '%-10s %-8s %6dm%02ds\n' total "" $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60))
  exit "$status"
}
trap report EXIT

for name in "${steps[@]}"; do
  begin=$SECONDS
  names+=("$name")
  results+=(running)
  seconds+=(0)
  last=$((${#names[@]} - 1))
  # A subshell with errexit of its own: the first failing command ends the
  # step (errexit would be ignored in a tested context such as `if`).
  set +e
  (set -e; "step_$name")
  rc=$?
  set -e
  seconds[last]=$((SECONDS - begin))
  if ((rc != 0)); then
    results[last]=FAILED
    exit "$rc"
  fi
  results[last]=ok
done
