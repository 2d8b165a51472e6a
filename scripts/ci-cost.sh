#!/usr/bin/env bash
# Measures the README's test command as CI meets it: a clean clone of the committed HEAD, pinned to two cores, so that
# `nproc` inside says 2. Prints the wall time, the CPU time of the whole command, its own build and test times, the ten
# slowest files to compile and the ten slowest tests.
#
#   scripts/ci-cost.sh [--cores LIST] [--keep]
#     --cores LIST  the CPUs to pin to (taskset's list form); default 0,1
#     --keep        leave the clone in place (its path is printed) instead of removing it
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cores=0,1
keep=0
while (($#)); do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--cores LIST] [--keep]" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d /tmp/vlx-ci-cost.XXXXXX)
clone="$work/clone"
git clone -q "$root" "$clone" || exit 2
log="$work/run.log"
echo "clone of $(git -C "$clone" rev-parse --short HEAD) in $clone, pinned to CPUs $cores; output in $log"

/usr/bin/time -f '%e %U %S' -o "$work/time" taskset -c "$cores" bash "$clone/scripts/run-tests.sh" >"$log" 2>&1
status=$?
read -r wall user sys <"$work/time" 2>/dev/null || { wall=0; user=0; sys=0; }

build="$clone/build/test"
echo
echo "exit status: $status"
awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
  printf "wall time: %.0f s (%.1f min)\nCPU time: %.0f s (user %.0f, system %.0f)\n", w, w / 60, u + s, u, s }'
grep -E '^(build time|test time|passed on retry|tests failed|[0-9]+% tests passed)' "$log"
echo
echo "ten slowest files to compile (s):"
# .ninja_log (v5): start and end in ms, then the output's mtime and path.
awk -F'\t' 'NR > 1 { printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' "$build/.ninja_log" 2>/dev/null | sort -rn | head -n 10
echo
echo "ten slowest tests (s):"
grep -E '^ *[0-9]+/[0-9]+ Test +#' "$log" | sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec.*$/\2 \1/' |
  sort -rn | head -n 10 | awk '{ printf "%8.1f  %s\n", $1, $2 }'
if ((keep)); then echo; echo "kept: $work"; else rm -rf "$work"; fi
exit $status
