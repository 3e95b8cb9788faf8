#!/usr/bin/env bash
# Installs what the default build compiled into a fresh prefix and uses it as a host would:
#  - every installed header compiles on its own in one translation unit with strict warnings as
#    errors (-Wshadow -Wfloat-equal with g++, and -Wcomma too with clang++), at C++20;
#  - examples/minimal-host builds against the installed package (find_package(Kestrova), without
#    setting a C++ standard, with no third-party include folder on its compile line) and takes a
#    payment from the gateway simulator program (build/gateway-sim), printing its result.
# CI runs scripts/test.sh first; without a build/ folder this script makes one (default preset).
set -euo pipefail
usage() {
    cat <<'USAGE'
usage: scripts/install-check.sh [-h|--help]

Installs the default build (build/, made with the default preset when missing) into a temporary
prefix, compiles every installed header with strict warnings as errors (g++ and clang++), builds
examples/minimal-host against the installed package and takes a payment with it from the gateway
simulator. Exits 0 when all of that holds.
USAGE
}
case "${1:-}" in
    "") ;;
    -h|--help) usage; exit 0 ;;
    *) echo "install-check.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# What the install needs, compiled by the default build (a no-op when it is up to date).
[ -f build/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default --target kestrova kestrova_resources platform_automation gateway-sim

work="$(mktemp -d)"
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
prefix="$work/prefix"
# The build was configured for another prefix: its warning about the images' folder is answered
# below with KESTROVA_RESOURCE_DIR.
cmake --install build --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
export KESTROVA_RESOURCE_DIR="$prefix/share/kestrova/resources"
echo "== installed into $prefix: $(cd "$prefix" && find lib -name '*.a' | sort | tr '\n' ' ')"

# Every installed header, included by one translation unit, as a strict host would.
headers="$work/all-headers.cpp"
(cd "$prefix/include" && find . -name '*.h' | sort | sed 's|^\./\(.*\)|#include "\1"|') >"$headers"
echo "int main() { return 0; }" >>"$headers"
echo "== $(grep -c '^#include' "$headers") installed headers, strict warnings as errors"
for compiler in "g++ -Wfloat-equal" "clang++ -Wfloat-equal -Wcomma"; do
    set -- $compiler
    $1 -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Wshadow -Werror "${@:2}" \
        -I"$prefix/include" -I"$prefix/include/kestrova" "$headers"
    echo "   $1: clean"
done

# The minimal host, built as a host's own project against the installed package.
cmake -S examples/minimal-host -B "$work/host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
if grep -E -- '-isystem [^ ]*(libxml2|stb|uuid)' "$work/host/compile_commands.json"; then
    echo "install-check: a private include folder reaches the host's compile line" >&2
    exit 1
fi
cmake --build "$work/host"

# The gateway simulator program on loopback; it prints its addresses, then one line per request.
build/gateway-sim >"$work/sim.txt" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    grep -q '^ca-certificate' "$work/sim.txt" && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.txt"; exit 1; }
    sleep 0.1
done
field() { awk -v name="$1" '$1 == name { print $2 }' "$work/sim.txt"; }
echo "== minimal host against the simulator at $(field sandbox)"
KESTROVA_STORE_ID=kestrovatest KESTROVA_STORE_PASSWORD=kestrovatest@sim \
    "$work/host/minimal-host" "$(field sandbox)" "$(field result-page)" "$(field ca-certificate)" \
    | tee "$work/host.txt"
grep -q '^minimal-host: status VALID' "$work/host.txt"
echo "install-check: ok"
