#!/usr/bin/env bash
# Builds the benchmarks (optimized) and runs them: the gateway client against a raw libcurl POST of
# the same bytes, and the strict reply decoding against a plain JSON parse; then whole checkouts
# (start to payment screen against the raw start-up round trips, 500 gateways against 10, the peak
# memory of one checkout). Each ratio is printed at the end with its goal. Arguments go to both
# benchmark programs (e.g. --benchmark_repetitions=3).
set -euo pipefail
usage() {
    cat <<'USAGE'
usage: scripts/bench.sh [--benchmark_OPTION=VALUE ...]

Builds the benchmarks optimised (in build-bench, or $KESTROVA_BENCH_BUILD_DIR) and runs
kestrova-bench and kestrova-checkout-bench, each printing its ratios with their goals and the
machine's load. Google Benchmark's options (such as --benchmark_repetitions=3) go to both.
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
cmake --build "$build_dir" --target kestrova-bench kestrova-checkout-bench
"$build_dir/bench/kestrova-bench" "$@"
"$build_dir/bench/kestrova-checkout-bench" "$@"
