#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer + UBSan and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/test"
# As many jobs as cores, unless the memory is short: a compile takes up to 0.5 GB, a link up to 1.6 GB, and the links
# come all at once near the end. The memory counted is what is free now or the container's limit, the lower.
mem_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
if [[ -z "$mem_mb" ]]; then mem_mb=$(awk '/^MemTotal:/ { print int($2 / 1024) }' /proc/meminfo); fi
for limit in /sys/fs/cgroup/memory.max /sys/fs/cgroup/memory/memory.limit_in_bytes \
  "/sys/fs/cgroup/memory$(awk -F: '$2 == "memory" { print $3 }' /proc/self/cgroup)/memory.limit_in_bytes"; do
  bytes=$(cat "$limit" 2>/dev/null || true)  # "max" or absent: no limit
  if [[ $bytes =~ ^[0-9]+$ ]] && (( bytes / 1048576 < mem_mb )); then mem_mb=$(( bytes / 1048576 )); fi
done
jobs=$(nproc)
if (( mem_mb / 1024 < jobs )); then jobs=$(( mem_mb / 1024 > 1 ? mem_mb / 1024 : 1 )); fi
link_jobs=$(( mem_mb / 4096 > 1 ? mem_mb / 4096 : 1 ))
if (( link_jobs > jobs )); then link_jobs=$jobs; fi
bash "$root/scripts/setup.sh"
t0=$(date +%s)
# Line tables (-g1) are all the sanitizers' stack traces need; full debug information made the objects several times
# larger and the compiling and linking slower. The files are compiled several to a unit (VLX_UNITY) and the benchmarks,
# which no test runs, are left out: on a two-core machine that is what keeps the whole command within half an hour.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DVLX_SANITIZE=ON -DVLX_TESTS=ON \
  -DVLX_UNITY=ON -DVLX_BENCH=OFF -DVLX_LINK_JOBS="$link_jobs"
echo "memory: $mem_mb MB; $jobs jobs, $link_jobs links at once"
# The build takes some 6 GB; a machine whose disk is nearly full stops it half way with "No space left on device".
echo "disk: $(df -Pm "$root" | awk 'NR == 2 { print $4 }') MB free (the build takes some 6,000)"
cmake --build "$build" -j "$jobs"
t1=$(date +%s)
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# A test suite that fails is run once more and the failure stays in the output: on a small, loaded machine a timing
# test can miss a deadline once, while a real fault fails both runs. Most suites spend their time waiting on sockets,
# timers and child processes (a long one keeps a core busy a third of its time), so twice as many run as there are
# cores.
set +e
ctest --test-dir "$build" -j "$((jobs * 2))" --output-on-failure --timeout 600 --repeat until-pass:2 2>&1 | tee "$build/ctest.log"
status=${PIPESTATUS[0]}
set -e
t2=$(date +%s)
# A retry must not hide a flaky test: name every suite whose first run failed and whose second passed.
retried=$(awk '
  match($0, /Test +#[0-9]+: [^ ]+ /) {
    split(substr($0, RSTART, RLENGTH), f, " "); name = f[3]
    passed = ($0 ~ / Passed +[0-9.]+ sec/)
    if (!passed) failed[name] = 1
    last[name] = passed
  }
  END { for (n in failed) if (last[n]) printf "%s ", n }' "$build/ctest.log")
if [[ -n "$retried" ]]; then echo "passed on retry: $retried"; fi
echo "build time: $((t1 - t0)) s"
echo "test time: $((t2 - t1)) s"
exit $status
