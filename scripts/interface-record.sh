#!/usr/bin/env bash
# The record of the installed interface, api/kestrova.api: what each header the package installs
# declares, read from an actual `cmake --install` of each install component into a temporary
# folder (library, then automation), in the one layout of scripts/interface-declarations.pl (no
# comments, a line per declaration). Its first line names the version it describes.
#
#   --check      fails, with the difference, when the record is not what the package installs, when
#                its version is not the project's, or when CHANGELOG.md has no section for the
#                project's version: a change of an installed header lands only with the record, the
#                version and the changelog's rows.
#   --update     rewrites the record from what the package installs, under the project's version.
#   --self-test  shows that the check catches what it is there for: from the same installation, a
#                scratch copy whose header lost, gained or changed a declaration, a header gone,
#                a record of another version and a changelog without the version's section each
#                fail it, naming the difference; a change of comments, wrapping or indentation
#                alone passes.
#
# Without --build-dir the release preset is built first (build-release/, as install-check.sh
# builds it: nothing to do when it is up to date); with it, that build folder (already built) is
# installed from.
set -euo pipefail
usage() {
    cat <<'USAGE'
usage: scripts/interface-record.sh [--check] [--update] [--self-test] [--build-dir DIR] [-h|--help]

The record of what the package's installed headers declare, api/kestrova.api, whose first line
names the version it describes.
  --check          fail, showing the difference, when the record is not what the package
                   installs, its version is not the project's (CMakeLists.txt), or CHANGELOG.md has
                   no section for the project's version
  --update         rewrite the record from what the package installs, under the project's version
  --self-test      show on scratch copies of the installation that the check fails on a changed,
                   added or removed declaration, a removed header, another version and a missing
                   changelog section, and passes on comments and wrapping
  --build-dir DIR  install from this build folder, already built (default: build the release
                   preset, build-release/)
After a change of an installed header: raise the version as CHANGELOG.md's rule says, add a row
per change to its section there, then run --update and commit the record with them.
USAGE
}
check=0 update=0 self_test=0 build_dir=""
while [ $# -gt 0 ]; do
    case "$1" in
        --check) check=1 ;;
        --update) update=1 ;;
        --self-test) self_test=1 ;;
        --build-dir)
            [ $# -ge 2 ] || { echo "interface-record.sh: --build-dir needs a folder" >&2; exit 2; }
            build_dir="$2"
            shift ;;
        -h|--help) usage; exit 0 ;;
        *) echo "interface-record.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
    esac
    shift
done
if [ $((check + update + self_test)) -eq 0 ]; then
    echo "interface-record.sh: say --check, --update or --self-test (see --help)" >&2
    exit 2
fi
if [ $update -eq 1 ] && [ $((check + self_test)) -gt 0 ]; then
    echo "interface-record.sh: --update goes alone" >&2
    exit 2
fi
[ -z "$build_dir" ] || build_dir="$(cd "$build_dir" && pwd)"
cd "$(dirname "$0")/.."
record=api/kestrova.api
version="$(sed -n 's/^project(Kestrova VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
[ -n "$version" ] || { echo "interface-record.sh: no version in CMakeLists.txt" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The package's install components, each into its own folder: which component a header comes with
# is part of what a host gets.
components=(library automation)
if [ -z "$build_dir" ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
    build_dir="$PWD/build-release"
fi
for component in "${components[@]}"; do
    cmake --install "$build_dir" --prefix "$work/installed/$component" --component "$component" \
        >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
done

# A build folder configured before the version was raised installs the old version's header.
built="$(sed -n 's/^#define KESTROVA_VERSION_TEXT "\(.*\)"$/\1/p' \
    "$work/installed/library/include/kestrova/public/Version.h" 2>/dev/null || true)"
if [ "$built" != "$version" ]; then
    echo "interface-record.sh: $build_dir installs version ${built:-(unknown)}, the project is" \
         "$version: build it again" >&2
    exit 1
fi

# write_record VERSION ROOT: the record of ROOT/<component>/include, under VERSION.
write_record() {
    local header component
    local -a named=()
    echo "Kestrova $1: what the installed headers declare"
    echo "(scripts/interface-record.sh --update writes this file; comments and layout left out)"
    for component in "${components[@]}"; do
        [ -d "$2/$component/include" ] || continue
        while IFS= read -r header; do
            named+=(--as "$component: $header" "$2/$component/include/$header")
        done < <(cd "$2/$component/include" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    done
    [ ${#named[@]} -eq 0 ] || perl scripts/interface-declarations.pl "${named[@]}"
}

# changed_headers OLD NEW: a line for each header that one record has and the other has not, or
# whose declarations differ between them.
changed_headers() {
    awk 'FNR == 1 { file++; name = "" }
         /^== / { name = substr($0, 4); has[file, name] = 1; names[name] = 1; next }
         name != "" { body[file, name] = body[file, name] $0 "\n" }
         END {
             for (name in names) {
                 if (!((1, name) in has)) print "interface record: new header " name
                 else if (!((2, name) in has)) print "interface record: header gone: " name
                 else if (body[1, name] != body[2, name])
                     print "interface record: declarations changed in " name
             }
         }' "$1" "$2" | LC_ALL=C sort
}

# compare RECORD GENERATED CHANGELOG VERSION: prints what differs; fails when anything does.
compare() {
    local status=0 recorded
    recorded="$(sed -n '1s/^Kestrova \([0-9][0-9.]*\): .*/\1/p' "$1")"
    if [ "$recorded" != "$4" ]; then
        echo "interface record: $record describes version ${recorded:-(none on its first line)};" \
             "the project is $4"
        status=1
    fi
    if ! grep -qE "^## ${4//./\\.}( |$)" "$3"; then
        echo "interface record: CHANGELOG.md has no section for version $4 (\"## $4 (from ...)\")"
        status=1
    fi
    if ! diff -q <(tail -n +2 "$1") <(tail -n +2 "$2") >/dev/null; then
        changed_headers "$1" "$2"
        diff -u --label "$record (checked in)" --label "installed" <(tail -n +2 "$1") \
            <(tail -n +2 "$2") || true
        echo "interface record: the installed headers differ from $record (above)."
        status=1
    fi
    if [ $status -ne 0 ]; then
        echo "interface record: a change of an installed header raises the version as" \
             "CHANGELOG.md's rule says, with a row per change in its section there; then" \
             "scripts/interface-record.sh --update rewrites the record."
    fi
    return $status
}

if [ $update -eq 1 ]; then
    mkdir -p "$(dirname "$record")"
    write_record "$version" "$work/installed" >"$work/record"
    if cmp -s "$work/record" "$record"; then
        echo "interface record: $record is what the package installs (version $version)"
    else
        mv "$work/record" "$record"
        echo "interface record: $record rewritten for version $version (git diff $record shows how)"
    fi
    grep -qE "^## ${version//./\\.}( |$)" CHANGELOG.md ||
        echo "interface record: CHANGELOG.md has no section for $version yet: --check fails until it has"
    exit 0
fi

status=0
if [ $check -eq 1 ]; then
    write_record "$version" "$work/installed" >"$work/generated"
    if [ ! -f "$record" ]; then
        echo "interface record: there is no $record; scripts/interface-record.sh --update writes it"
        status=1
    elif compare "$record" "$work/generated" CHANGELOG.md "$version"; then
        echo "interface record: $record is what the package installs, version $version," \
             "with its section in CHANGELOG.md"
    else
        status=1
    fi
fi

if [ $self_test -eq 1 ]; then
    # Each case: a scratch copy of the installation, altered; the check run against a record of the
    # unaltered one; whether it must fail; what its report must say.
    scratch="$work/scratch"
    write_record "$version" "$work/installed" >"$work/baseline"
    version_h=kestrova/public/Version.h
    run_loop_h=kestrova/platform/foundation/RunLoop.h
    time_h=kestrova/platform/automation/Time.h
    for altered in "library/include/$version_h|std::string_view versionText();" \
                   "library/include/$run_loop_h|    void advanceMediaTime(double seconds);" \
                   "automation/include/$time_h|bool isIdle();"; do
        if ! grep -qxF -- "${altered#*|}" "$work/installed/${altered%%|*}"; then
            echo "interface record self-test: ${altered%%|*} no longer has the line it alters" \
                 "(\"${altered#*|}\"): update its cases" >&2
            exit 1
        fi
    done
    alter() {  # alter CASE: changes the scratch copy, the record or the changelog for CASE
        case "$1" in
            unchanged) ;;
            comments-and-layout)
                perl -0pi -e 's|^std::string_view versionText\(\);$|// Said again.\n\nstd::string_view\n    versionText( /* none */ );  // the linked one|m' \
                    "$scratch/library/include/$version_h" ;;
            rewrapped)
                # Every space of a line without a comment, a literal or a directive a line break,
                # and the indentation gone.
                perl -pi -e 's/^ +//; s/ +/\n/g unless m{^#|//|/\*|"}' \
                    "$scratch/library/include/$run_loop_h" "$scratch/automation/include/$time_h" ;;
            declaration-changed)
                sed -i 's/^std::string_view versionText();$/std::string versionText();/' \
                    "$scratch/library/include/$version_h" ;;
            declaration-added)
                sed -i 's/^    void advanceMediaTime(double seconds);$/&\n    void pause();/' \
                    "$scratch/library/include/$run_loop_h" ;;
            declaration-removed)
                sed -i '/^bool isIdle();$/d' "$scratch/automation/include/$time_h" ;;
            header-removed)
                rm "$scratch/automation/include/$time_h" ;;
            another-version)
                sed -i '1s/^Kestrova [0-9.]*:/Kestrova 0.0.1:/' "$work/case-record" ;;
            no-changelog-section)
                grep -vE "^## ${version//./\\.}( |$)" CHANGELOG.md >"$work/case-changelog" || true ;;
        esac
    }
    cases=(
        "unchanged|pass|"
        "comments-and-layout|pass|"
        "rewrapped|pass|"
        "declaration-changed|fail|declarations changed in library: $version_h|+  std::string versionText();"
        "declaration-added|fail|declarations changed in library: $run_loop_h|+    void pause();"
        "declaration-removed|fail|declarations changed in automation: $time_h|-  bool isIdle();"
        "header-removed|fail|header gone: automation: $time_h|-== automation: $time_h"
        "another-version|fail|describes version 0.0.1; the project is $version|"
        "no-changelog-section|fail|CHANGELOG.md has no section for version $version|"
    )
    failed=0
    for entry in "${cases[@]}"; do
        IFS='|' read -r name expected said shown <<<"$entry"
        rm -rf "$scratch"
        for component in "${components[@]}"; do
            mkdir -p "$scratch/$component"
            cp -r "$work/installed/$component/include" "$scratch/$component/"
        done
        cp "$work/baseline" "$work/case-record"
        cp CHANGELOG.md "$work/case-changelog"
        alter "$name"
        write_record "$version" "$scratch" >"$work/case-generated"
        if compare "$work/case-record" "$work/case-generated" "$work/case-changelog" "$version" \
            >"$work/case-report" 2>&1; then
            outcome=pass
        else
            outcome=fail
        fi
        missing=""
        for line in "$said" "$shown"; do
            [ -z "$line" ] || grep -qF -- "$line" "$work/case-report" || missing="$line"
        done
        if [ "$outcome" != "$expected" ] || [ -n "$missing" ]; then
            echo "interface record self-test: $name: the check should $expected${missing:+ saying \"$missing\"}; it said:"
            sed 's/^/    /' "$work/case-report"
            failed=1
        else
            echo "interface record self-test: $name: the check ${outcome/pass/passe}s, as it should"
        fi
    done
    [ $failed -eq 0 ] || status=1
fi
exit $status
