#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run Kestrova.
# Only missing packages are installed; nothing is asked interactively.
set -euo pipefail
case "${1:-}" in
    "") ;;
    -h|--help)
        echo "usage: scripts/setup.sh"
        echo
        echo "Installs with apt-get the Debian packages that building, testing and running Kestrova"
        echo "need and the machine lacks (sudo when not root); installs nothing when none is missing."
        exit 0 ;;
    *) echo "setup.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
esac
packages=(cmake ninja-build g++ ccache pkg-config git openssl
          libgtest-dev libgmock-dev libbenchmark-dev libcurl4-openssl-dev
          nlohmann-json3-dev libcpp-httplib-dev libssl-dev libicu-dev libsqlite3-dev
          libpng-dev zlib1g-dev libjpeg62-turbo-dev libgif-dev uuid-dev libxml2-dev
          clang libclang-rt-14-dev lld strace)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
