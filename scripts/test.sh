#!/usr/bin/env bash
# Builds Kestrova and runs its whole test suite.
#   scripts/test.sh          default preset (RelWithDebInfo with assertions)
#   scripts/test.sh asan     the same suite under AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/check-layers.sh
preset="${1:-default}"
bash scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
