#!/usr/bin/env bash
# Builds the benchmarks (optimized) and runs them: the gateway client against a raw libcurl POST of
# the same bytes, and the strict reply decoding against a plain JSON parse, each ratio printed at
# the end with its goal. Arguments go to the benchmark program (e.g. --benchmark_filter=Reply).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build_dir="${KESTROVA_BENCH_BUILD_DIR:-build-bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DKESTROVA_BUILD_TESTS=OFF -DKESTROVA_BUILD_BENCH=ON -DKESTROVA_OPTIMIZE_SIMULATOR=ON >/dev/null
cmake --build "$build_dir" --target kestrova-bench
"$build_dir/bench/kestrova-bench" "$@"
