#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (KESTROVA_FUZZ) and runs each for a given time on its
# seed corpus (fuzz/corpus/<name>). New inputs go to a scratch corpus, not into the repository;
# a crash leaves its input in the build folder and fails the script.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
#   targets: json_reader reply_decoder html_reader image_decoder form_codec secret_rule (default: all)
set -euo pipefail
all_targets=(json_reader reply_decoder html_reader image_decoder form_codec secret_rule)
usage() {
    cat <<USAGE
usage: scripts/fuzz.sh [SECONDS] [TARGET ...]

Builds the libFuzzer targets with clang (in build-fuzz, or \$KESTROVA_FUZZ_BUILD_DIR) and runs each
for SECONDS (default 60) on its seed corpus. TARGET: ${all_targets[*]} (default: all).
A crash fails the script and leaves its input in the build folder.
USAGE
}
seconds=60
targets=()
for argument in "$@"; do
    case "$argument" in
        -h|--help) usage; exit 0 ;;
        -*) echo "fuzz.sh: unknown option '$argument'" >&2; usage >&2; exit 2 ;;
    esac
done
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
    seconds="$1"
    shift
fi
for target in "$@"; do
    if [[ " ${all_targets[*]} " != *" $target "* ]]; then
        echo "fuzz.sh: unknown target '$target'" >&2; usage >&2; exit 2
    fi
    targets+=("$target")
done
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

bash scripts/setup.sh
build_dir="$(realpath -m "${KESTROVA_FUZZ_BUILD_DIR:-build-fuzz}")"
CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DKESTROVA_FUZZ=ON \
      -DKESTROVA_BUILD_TESTS=OFF -DKESTROVA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j3 --target $(printf 'kestrova_fuzz_%s ' "${targets[@]}")

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# A quarantine of 32 MiB (far above what one input allocates, so a use after free is still caught)
# reuses freed memory instead of faulting in fresh pages for every allocation, and new blocks are
# not filled with a pattern first: together the page faults and fills were half of each run.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=32:max_malloc_fill_size=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
for target in "${targets[@]}"; do
    echo "== kestrova_fuzz_$target for ${seconds}s"
    mkdir -p "$scratch/$target"
    extra=()
    # Replies reach 8 MiB on the wire; let the decoders' inputs grow well past the seeds (7 KB)
    # from the start (libFuzzer's own length control would take hours to get there).
    # Eighteen decoders and inputs of any size up to 64 KiB reach thousands of features, each seen
    # only a few times at first. libFuzzer keeps every feature seen fewer than a threshold of times
    # (255 by default) in a list it searches for each feature of each run, which took half the run
    # time; a threshold of 16 keeps that list short, and the search still favours inputs that
    # reach rare code.
    [ "$target" = reply_decoder ] &&
        extra=(-max_len=65536 -len_control=0 -entropic_feature_frequency_threshold=16)
    # Images are refused past 64 KiB; inputs may be that large, and reach it cheaply through the
    # target's own growing of an input (a run repeated, see fuzz/ImageDecoderFuzzer.cpp, as the
    # grown_* seeds do).
    [ "$target" = image_decoder ] && extra=(-max_len=65536)
    "$build_dir/fuzz/kestrova_fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${extra[@]}" \
        -artifact_prefix="$build_dir/crash-$target-" -print_final_stats=1 \
        "$scratch/$target" "$PWD/fuzz/corpus/$target"
done
