#!/usr/bin/env bash
# Spells the platform stand-in as part of the library: its folders lie below src/kestrova and
# tests/kestrova, it is included as "kestrova/platform/...", and its namespace is
# kestrova::platform. Code written before (a branch merged later) is brought to the same spelling
# by running this again: every step leaves what is already spelled so as it is.
#
#   bash scripts/kestrova-names.sh        rewrite the tracked files of the work tree
#   git add -A && git clang-format HEAD   then sort the moved includes and wrap the longer lines
#
# Inside namespace kestrova the short `platform::` still names the stand-in and is left alone;
# elsewhere (tests, examples, benchmarks, fuzz targets, documents) it becomes kestrova::platform::.
set -euo pipefail
case "${1:-}" in
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    "") ;;
    *) echo "kestrova-names.sh: unknown argument '$1'" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."

# 1. The folders: every tracked file below src/platform and tests/platform moves down a level.
for top in src tests; do
    git ls-files -z "$top/platform" | while IFS= read -r -d '' file; do
        target="$top/kestrova/${file#"$top"/}"
        mkdir -p "$(dirname "$target")"
        git mv "$file" "$target"
    done
done

# 2. Paths and include lines, in every tracked text file that may name them.
mapfile -d '' files < <(git ls-files -z -- '*.h' '*.cpp' '*.cmake' '*.in' '*.txt' '*.md' '*.sh' \
                                         '*.json' '.ci/run' 'fuzz/*' 'scripts/*')
paths=()
for f in "${files[@]}"; do
    # Text files only, and not this script, which names the old spelling on purpose.
    [ -f "$f" ] && [ "$f" != scripts/kestrova-names.sh ] && grep -qI . "$f" && paths+=("$f")
done

perl -pi -e '
    s{(?<![\w/.-])(src|tests)/platform\b}{$1/kestrova/platform}g;
    s{(?<![\w/.-])platform/(foundation|uikit|webkit|automation)\b}{kestrova/platform/$1}g;
' "${paths[@]}"

# 3. The namespace, in C++ sources and in the documents' code.
mapfile -d '' code < <(git ls-files -z -- '*.h' '*.cpp' '*.md' 'fuzz/*.cpp')
perl -pi -e '
    s{^(\s*)namespace platform((?:::\w+)*)\s*\{}{$1namespace kestrova::platform$2 \{};
    s{//\s*namespace platform\b}{// namespace kestrova::platform}g;
    s{\busing namespace platform\b}{using namespace kestrova::platform}g;
    s{(?<![\w:])::platform::}{::kestrova::platform::}g;
' "${code[@]}"
# The short name outside the library's own sources.
outside=()
for f in "${code[@]}"; do
    case "$f" in src/kestrova/*) ;; *) outside+=("$f") ;; esac
done
perl -pi -e 's{(?<![\w:])platform::}{kestrova::platform::}g' "${outside[@]}"
