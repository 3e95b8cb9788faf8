#!/usr/bin/env bash
# Installs Kestrova into a fresh prefix and builds and runs a tiny host against the installed
# package (tests/install), as a host application's own CMake build would use it.
#   scripts/install-check.sh [build-dir]     (default: build-install)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build_dir="${1:-build-install}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DKESTROVA_BUILD_TESTS=OFF -DKESTROVA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j3
cmake --install "$build_dir" >/dev/null

cmake -S tests/install -B "$work/host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/host"
"$work/host/install-check"
