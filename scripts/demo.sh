#!/usr/bin/env bash
# Builds the demonstration host and takes one payment end to end against the embedded gateway
# simulator. Extra arguments go to the demo host (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target demo-host
exec ./build/examples/demo-host/demo-host "$@"
