#!/usr/bin/env bash
# Runs the built test suite as a busy CI machine would, many times over: every test binary (the
# sharded ones shard by shard, as CTest runs them) repeated, two at once on each pair of cores.
set -uo pipefail
usage() {
    cat <<'USAGE'
usage: scripts/stress.sh [BUILD_DIR [REPEAT [PAIRS [FIRST_CORE]]]]

Runs every test binary of BUILD_DIR (default: build; build-asan for the sanitizer build) with
--gtest_repeat=REPEAT (default 20), its tests shuffled, each shard of a sharded binary on its own as
CTest runs it. PAIRS pairs of cores (default 1: cores 0 and 1; 2: also 2 and 3) each run two
binaries at once, pinned with taskset; the pairs start at FIRST_CORE (default 0; with 2 pairs
from core 2: cores 2 to 5). Each binary's output goes to a folder printed at the start, one line
per binary to its summary; exits 1 when any failed or left files in its temporary folder.
KESTROVA_STRESS_TESTS=REGEX runs only the CTest tests whose names match (e.g. 'e2e|core').
Build the preset first (scripts/test.sh, or cmake --build --preset NAME).
USAGE
}
case "${1:-}" in -h|--help) usage; exit 0 ;; esac
cd "$(dirname "$0")/.."
build="${1:-build}"
repeat="${2:-20}"
pairs="${3:-1}"
first="${4:-0}"
[[ "$repeat$pairs$first" =~ ^[0-9]+$ ]] || { echo "stress.sh: REPEAT, PAIRS and FIRST_CORE are numbers" >&2; exit 2; }
[ -d "$build" ] || { echo "stress.sh: no build folder $build" >&2; exit 2; }
out="$(mktemp -d "${TMPDIR:-/tmp}/kestrova-stress-XXXXXX")"
echo "stress.sh: output in $out"
case "$build" in
    *asan*) export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:quarantine_size_mb=32"
            export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" ;;
    *tsan*) export TSAN_OPTIONS="second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" ;;
esac

# The queue: "binary shards index".
queue="$out/queue"
: > "$queue"
for test in $(ctest --test-dir "$build" -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p'); do
    case "$test" in kestrova_test_*) ;; *) continue ;; esac
    [[ -z "${KESTROVA_STRESS_TESTS:-}" || "$test" =~ $KESTROVA_STRESS_TESTS ]] || continue
    if [[ "$test" =~ ^(.*)_([0-9]+)of([0-9]+)$ ]]; then
        echo "${BASH_REMATCH[1]} ${BASH_REMATCH[3]} $((BASH_REMATCH[2] - 1))" >> "$queue"
    else
        echo "$test 1 0" >> "$queue"
    fi
done
sort -s -k2,2nr -o "$queue" "$queue"  # the sharded binaries, the longest, first
: > "$out/taken"
# A failed test's own line (with its time), not the list that repeats it at the end of each run.
failed='^\[  FAILED  \] [A-Za-z].* ([0-9]* ms)$'

worker() {
    local cores=$1 line bin total index name scratch start status left
    while :; do
        line=$(flock "$out/taken" bash -c 'n=$(wc -l < "$1"); l=$(sed -n "$((n + 1))p" "$2")
                                           [ -n "$l" ] && echo >> "$1"; echo "$l"' _ "$out/taken" "$queue")
        [ -n "$line" ] || return 0
        read -r bin total index <<< "$line"
        name="${bin}_$((index + 1))of$total"
        scratch="$(mktemp -d "$out/tmp-XXXXXX")"
        start=$SECONDS
        TMPDIR="$scratch" GTEST_TOTAL_SHARDS=$total GTEST_SHARD_INDEX=$index GTEST_SHUFFLE=1 \
            taskset -c "$cores" "$build/$bin" --gtest_repeat="$repeat" > "$out/$name.log" 2>&1
        status=$?
        left=$(ls -A "$scratch" | wc -l)
        rm -rf "$scratch"
        echo "$name: exit $status, $((SECONDS - start)) s on cores $cores, $(grep -c "$failed" "$out/$name.log") failed test runs, $left files left" >> "$out/summary"
    done
}
for ((pair = 0; pair < pairs; pair++)); do
    worker "$((first + 2 * pair)),$((first + 2 * pair + 1))" &
    worker "$((first + 2 * pair)),$((first + 2 * pair + 1))" &
done
wait
cat "$out/summary"
grep -h "$failed" "$out"/*.log | sed 's/ ([0-9]* ms)$//' | sort | uniq -c
! grep -qv ': exit 0, .* 0 failed test runs, 0 files left$' "$out/summary"
