#!/usr/bin/env bash
# Builds Kestrova and runs its whole test suite.
#   scripts/test.sh          default preset (the library as released: -O2, assertions off; the
#                            test that forks while the parent commits runs once more against the
#                            foundation built with its checks)
#   scripts/test.sh asan     the same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
#                            with assertions
#   scripts/test.sh clang    the same suite built by clang
#   scripts/test.sh tsan     the same suite under ThreadSanitizer
set -euo pipefail
usage() {
    cat <<'USAGE'
usage: scripts/test.sh [default|asan|clang|tsan]

Installs what the machine lacks (scripts/setup.sh), builds Kestrova with the preset (default:
the library as the release preset builds it, -O2 with assertions off, and the one test no
sanitizer can run (a fork while the parent commits) once more against the platform's foundation
built with its lock-order and main-thread checks; asan: AddressSanitizer and
UndefinedBehaviorSanitizer, with assertions; clang: built by clang; tsan: ThreadSanitizer, with
assertions, in build-tsan/) and runs the whole test suite with CTest.
Exits with CTest's status, or 1 when the tests left anything in the temporary folder.

Under ThreadSanitizer any report fails its test binary; tests/tsan.supp holds the one suppression
(inside the HTTP library the simulator runs on, with why), and the tests that fork a process with
threads are skipped, as the sanitizer cannot run such children. Time bounds the tests check are
widened for the sanitizers. To run one binary by hand:
  TSAN_OPTIONS=suppressions=tests/tsan.supp build-tsan/kestrova_test_tools

The tests of each binary run in a shuffled order, twice (GTEST_REPEAT=2) except under
AddressSanitizer (once); the seed is printed first and chosen afresh for each run.
KESTROVA_TEST_SEED=<1-99999> repeats a run's order.
USAGE
}
case "${1:-default}" in
    -h|--help) usage; exit 0 ;;
    default|asan|clang|tsan) preset="${1:-default}" ;;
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

# A new order dependence between tests shows at once: each binary's tests run shuffled, with a
# seed that the run prints and that repeats it.
seed="${KESTROVA_TEST_SEED:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}"
echo "test.sh: tests shuffled with seed $seed (KESTROVA_TEST_SEED=$seed repeats this order)"
export GTEST_SHUFFLE=1 GTEST_RANDOM_SEED="$seed"

# The tests make their folders in a temporary folder of this run's own: whatever they leave
# there fails the run, and is removed with it.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrova-test-run-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
status=0
TMPDIR="$scratch" ctest --preset "$preset" || status=$?
if [ -n "$(ls -A "$scratch")" ]; then
    echo "test.sh: the tests left these in the temporary folder:" >&2
    ls -A "$scratch" | sed 's/^/  /' >&2
    [ "$status" -ne 0 ] || status=1
fi
echo "test.sh: tests shuffled with seed $seed"
exit "$status"
