#!/usr/bin/env bash
# Builds the benchmarks (optimized) and runs them pinned to a few processors (KESTROVA_BENCH_CPUS,
# default 4-7): the gateway client against a raw libcurl POST of the same bytes, and the strict
# reply decoding against a plain JSON parse; then whole checkouts (start to payment screen against
# its floor at 10 and 500 gateways, growth with gateways, saved cards and offers, the peak memory
# of a start and of a checkout); then whole checkouts through a relay that delays them by a mobile
# network's round trip, each step's round trips in series against its goal. Each ratio is printed
# at the end with its goal and the machine's load. Arguments go to the Google Benchmark programs
# (e.g. --benchmark_repetitions=7).
set -euo pipefail
usage() {
    cat <<'USAGE'
usage: scripts/bench.sh [--benchmark_OPTION=VALUE ...]

Builds the benchmarks optimised (in build-bench, or $KESTROVA_BENCH_BUILD_DIR) and runs
kestrova-bench, kestrova-checkout-bench and kestrova-network-bench, each printing its ratios with
their goals and the machine's load. Google Benchmark's options (such as
--benchmark_repetitions=3) go to the first two.
USAGE
}
for argument in "$@"; do
    case "$argument" in
        -h|--help) usage; exit 0 ;;
        --benchmark_*) ;;
        *) echo "bench.sh: unknown argument '$argument'" >&2; usage >&2; exit 2 ;;
    esac
done
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build_dir="${KESTROVA_BENCH_BUILD_DIR:-build-bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DKESTROVA_BUILD_TESTS=OFF -DKESTROVA_BUILD_BENCH=ON -DKESTROVA_OPTIMIZE_SIMULATOR=ON >/dev/null
cmake --build "$build_dir" --target kestrova-bench kestrova-checkout-bench kestrova-network-bench
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${KESTROVA_BENCH_CPUS:-4-7}"); fi
# The benchmarks make their folders in a temporary folder of this run's own: whatever they leave
# there fails the run, and is removed with it.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrova-bench-run-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
status=0
TMPDIR="$scratch" "${pin[@]}" "$build_dir/bench/kestrova-bench" "$@" || status=$?
TMPDIR="$scratch" "${pin[@]}" "$build_dir/bench/kestrova-checkout-bench" "$@" || status=$?
TMPDIR="$scratch" "${pin[@]}" "$build_dir/bench/kestrova-network-bench" || status=$?
if [ -n "$(ls -A "$scratch")" ]; then
    echo "bench.sh: the benchmarks left these in the temporary folder:" >&2
    ls -A "$scratch" | sed 's/^/  /' >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
