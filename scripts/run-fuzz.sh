#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 16 (AddressSanitizer and UBSan, halting on the first finding) in build/fuzz
# and runs each one for the given seconds on its corpus in build/fuzz/corpus/<target>, which grows from run to run.
# A finding is written as build/fuzz/findings/<target>/crash-... (or leak-, timeout-, oom-) and makes the script
# exit 1 after the other targets ran; a target that cannot be built or is not known is an error before any run.
#   scripts/run-fuzz.sh [seconds=60] [target...]      (no target: every one)
# A finding is reproduced by running the target's program (listed in build/fuzz/vlx_fuzz_targets.txt) on its file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
seconds=${1:-60}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds=60] [target...]" >&2
  exit 2
fi
if (($# > 0)); then shift; fi

mapfile -t packages < <(grep -v -e '^#' -e '^[[:space:]]*$' "$root/scripts/packages.txt")
bash "$root/scripts/apt-install.sh" "${packages[@]}" clang-16 libclang-rt-16-dev

CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVLX_FUZZ=ON -DVLX_TESTS=OFF -DVLX_BENCH=OFF
cmake --build "$build" --target vlx_fuzz_targets -j "$(nproc)"

# "<name> <program> [<seed folder>]" per target, written by the configure step.
declare -A program seeds
while read -r name path seed; do
  program[$name]=$path
  seeds[$name]=$seed
done < "$build/vlx_fuzz_targets.txt"
if (($# > 0)); then
  targets=("$@")
else
  mapfile -t targets < <(cut -d' ' -f1 "$build/vlx_fuzz_targets.txt")
fi
for target in "${targets[@]}"; do
  if [[ -z "${program[$target]:-}" ]]; then
    echo "unknown fuzz target: $target (known: ${!program[*]})" >&2
    exit 2
  fi
done

# The targets that write files (config.json, the mapping store, the signal books) do it in a scratch folder under
# TMPDIR and sync every write; in memory that costs little.
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
# Stack traces with function names and lines: clang 16's symbolizer when it is there, else the default one.
for symbolizer in /usr/lib/llvm-16/bin/llvm-symbolizer "$(command -v llvm-symbolizer || true)"; do
  if [[ -x "$symbolizer" ]]; then
    export ASAN_SYMBOLIZER_PATH="$symbolizer"
    break
  fi
done
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=()
summary=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  echo "== $target: ${seconds} s"
  status=0
  # New inputs go to the corpus (the first folder); the seed inputs in the source tree are only read. Each target
  # runs in its own working folder, so that whatever a target leaves behind stays out of the tree.
  (cd "$findings" && "${program[$target]}" -max_total_time="$seconds" -artifact_prefix="$findings/" \
    -print_final_stats=1 "$corpus" ${seeds[$target]:+"${seeds[$target]}"}) > "$log" 2>&1 || status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  if ((status != 0)); then
    failed+=("$target")
    summary+=("$target: FOUND A FAULT after ${runs:-?} runs (exit $status) - see $log and $findings")
    grep -E 'ERROR:|runtime error:|SUMMARY:|Test unit written' "$log" | head -n 8 || true
  else
    summary+=("$target: clean, ${runs:-?} runs in ${seconds} s")
  fi
done

echo
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "fuzz findings in: ${failed[*]}" >&2
  exit 1
fi
