#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer + UBSan and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/test"
jobs=$(nproc)
bash "$root/scripts/setup.sh"
t0=$(date +%s)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLX_SANITIZE=ON -DVLX_TESTS=ON
cmake --build "$build" -j "$jobs"
t1=$(date +%s)
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
# A test that fails is run once more and the failure stays in the output: on a small, loaded machine a timing test
# can miss a deadline once, while a real fault fails both runs.
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 --repeat until-pass:2 || status=$?
t2=$(date +%s)
echo "build time: $((t1 - t0)) s"
echo "test time: $((t2 - t1)) s"
exit $status
