#!/usr/bin/env bash
# Builds the demonstration host and takes one payment end to end against the embedded gateway
# simulator. Extra arguments go to the demo host (see --help). Standard output carries the
# transcript alone: the set-up and the build write to standard error, so
#   bash scripts/demo.sh > transcript.txt
# keeps only what the customer saw and the host received.
set -euo pipefail
cd "$(dirname "$0")/.."
host=./build/examples/demo-host/demo-host
case "${1:-}" in
    -h|--help)
        echo "usage: scripts/demo.sh [demo-host options]"
        echo
        echo "Builds the demonstration host (the default preset, in build/) and runs it: one payment"
        echo "through the library's screens against the embedded gateway simulator, its transcript"
        echo "on standard output, the build on standard error. The options are the demo host's:"
        if [ -x "$host" ]; then
            echo
            "$host" --help
        else
            echo "they are listed here once a run of this script has built it."
        fi
        exit 0 ;;
esac
{
    echo "demo.sh: building the demonstration host (the first run builds for a few minutes; the"
    echo "         transcript follows on standard output)"
    bash scripts/setup.sh
    cmake --preset default >/dev/null
    cmake --build --preset default --target kestrova-demo-host
} >&2
exec "$host" "$@"
