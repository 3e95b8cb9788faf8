#!/usr/bin/env bash
# Builds Kestrova and runs its whole test suite.
#   scripts/test.sh          default preset (RelWithDebInfo with assertions)
#   scripts/test.sh asan     the same suite under AddressSanitizer and UndefinedBehaviorSanitizer
#   scripts/test.sh clang    the same suite built by clang
set -euo pipefail
usage() {
    cat <<'USAGE'
usage: scripts/test.sh [default|asan|clang]

Installs what the machine lacks (scripts/setup.sh), builds Kestrova with the preset (default:
RelWithDebInfo with assertions; asan: AddressSanitizer and UndefinedBehaviorSanitizer; clang:
built by clang) and runs the whole test suite with CTest. Exits with CTest's status.
USAGE
}
case "${1:-default}" in
    -h|--help) usage; exit 0 ;;
    default|asan|clang) preset="${1:-default}" ;;
    *) echo "test.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
    echo "test.sh: unexpected argument '$2'" >&2; usage >&2; exit 2
fi
cd "$(dirname "$0")/.."
bash scripts/check-layers.sh
bash scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
