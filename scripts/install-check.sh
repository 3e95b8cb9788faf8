#!/usr/bin/env bash
# Builds the package as a host does (the release preset: the library and the gateway simulator),
# installs it with --prefix into a temporary folder, moves that folder elsewhere and uses the moved
# installation as hosts would:
#  - every installed header compiles on its own in one translation unit with strict warnings as
#    errors (g++ and clang++, C++20), and none holds a preprocessor condition: what a header
#    declares cannot depend on the includer's macros (NDEBUG or any other);
#  - examples/minimal-host builds with CMake in Debug and in Release (find_package(Kestrova), no
#    C++ standard set, no third-party include folder on its compile line) and with plain g++ and
#    pkg-config; a probe that locks a kestrova::platform::WeakDelegate links with and without NDEBUG
#    and reports the version of the library it linked, which must be the headers' and the
#    project's; the probe has a platform/ and a core/ folder and a platform namespace of its own,
#    as hosts often do, and they meet nothing of the library's;
#  - every name the archives define for a host to link lies inside namespace kestrova;
#  - what the installed headers declare is api/kestrova.api's, whose version is the project's and
#    has its section in CHANGELOG.md (scripts/interface-record.sh --check, and its --self-test);
#  - the installed gateway-sim serves, and each build of the minimal host takes a payment from it
#    (status VALID) with the library's icons on its payment screen (the images travel with the
#    library); the Release build also takes the guide's card and saved-card paths and each ending
#    the guide shows, with no secret in its output, and the simulator's refusals: a refused CVV,
#    a declined test card, and a transaction query naming another amount or another currency,
#    which its order check turns down;
#  - every host below configures and builds where only what the archives link is there: neither
#    nlohmann_json's CMake package nor pkg-config's json (the library compiles it in);
#  - find_package(kestrova) (the lower-case spelling of the pkg-config files) finds the package with
#    its component automation, and a host's test linking Kestrova::automation alone links (it
#    brings the library it drives); an unknown component, or automation where only the library was
#    installed, fails the search with a reason;
#  - a host's start from another thread is refused by the release archives, with a line on standard
#    error, and nothing is presented;
#  - the documents' code as a host copies it: every find_package line of the README, the CHANGELOG,
#    docs/ (the guide among them) and the minimal host asks for this project's MAJOR.MINOR, their
#    CMake blocks configure and build as written, and each of their C++ blocks compiles on its own
#    as written (g++ and clang++, warnings as errors); the guide's HostScreen (a host that keeps
#    no shared_ptr to a started payment) is the minimal host's, which takes the endings below;
#  - configured inside another project (add_subdirectory) that has targets named as Kestrova's
#    used to be (platform_foundation, gateway_sim, ...), Kestrova makes its library alone, and the
#    parent's `cmake --install` installs nothing of Kestrova's unless it sets KESTROVA_INSTALL=ON;
#    a build of its own with BUILD_SHARED_LIBS=ON is refused with a message.
set -euo pipefail
usage() {
    cat <<'USAGE'
usage: scripts/install-check.sh [-h|--help]

Builds the release preset (build-release/), installs it into a temporary prefix, moves the
installation and checks it from there as hosts use it: the installed headers under strict warnings
(g++ and clang++), examples/minimal-host built with CMake (Debug and Release) and with pkg-config,
each taking a payment from the installed gateway simulator with the library's images on screen,
the guide's card paths and endings, a refused CVV, a declined card and a query naming another
amount or currency,
every host configured with only the libraries the archives link, find_package(kestrova) and its
components, a start from another thread refused, the version header against the library, the
documents' CMake and C++ blocks as written (the version they ask for the project's), the
interface record (scripts/interface-record.sh --check --self-test), and the project built inside
another project whose targets have Kestrova's old names and whose install
leaves Kestrova out. Exits 0 when all of that holds.
USAGE
}
case "${1:-}" in
    "") ;;
    -h|--help) usage; exit 0 ;;
    *) echo "install-check.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
source_dir="$PWD"
bash scripts/setup.sh
started=$SECONDS

# The package as the README builds it.
cmake --preset release >/dev/null
cmake --build --preset release

work="$(mktemp -d)"
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    wait  # a failure may come while compilations run beside it: they end before their folder goes
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install-check: $*" >&2; exit 1; }

# Installed into one folder, used from another: nothing may depend on the prefix given.
cmake --install build-release --prefix "$work/installed" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; exit 1; }
grep -i warning "$work/install.log" && fail "the install warned"
prefix="$work/moved/kestrova"
mkdir -p "$work/moved"
mv "$work/installed" "$prefix"
echo "== installed with --prefix, then moved to $prefix:"
echo "   $(cd "$prefix" && find bin lib -type f | sort | tr '\n' ' ')"
[ -x "$prefix/bin/gateway-sim" ] || fail "the gateway simulator is not installed"

# What the installed headers declare is the record's, under the project's version and its
# changelog section; the check itself catches a changed declaration (scripts/interface-record.sh).
echo "== the interface record (api/kestrova.api):"
if ! bash scripts/interface-record.sh --check --self-test --build-dir build-release 2>&1 |
    sed 's/^/   /'; then
    fail "the interface record does not hold (above)"
fi

# Every installed header, included by one translation unit, as a strict host would.
headers="$work/all-headers.cpp"
(cd "$prefix/include" && find . -name '*.h' | sort | sed 's|^\./\(.*\)|#include "\1"|') >"$headers"
echo "int main() { return 0; }" >>"$headers"
echo "== $(grep -c '^#include' "$headers") installed headers, strict warnings as errors"
if grep -rnE '^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)\b' "$prefix/include"; then
    fail "an installed header declares by the includer's macros (above)"
fi
# The compilations below run side by side, each with its own log; `finish` waits for them.
pending=()
side() {  # side NAME COMMAND...: runs COMMAND in the background, its output in $work/NAME.log
    local name="$1"
    shift
    "$@" >"$work/$name.log" 2>&1 &
    pending+=("$!:$name")
}
finish() {
    local entry
    for entry in "${pending[@]}"; do
        wait "${entry%%:*}" || { cat "$work/${entry#*:}.log"; fail "${entry#*:} failed"; }
    done
    pending=()
}
for compiler in "g++ -Wfloat-equal" "clang++ -Wfloat-equal -Wcomma"; do
    set -- $compiler
    side "headers-$1" $1 -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Wshadow -Werror \
        "${@:2}" -I"$prefix/include" "$headers"
done

# The hosts' machine has only what the archives link: pkg-config sees every package of this
# machine but json, and CMake finds no nlohmann_json (the library compiles it in).
linked_pc="$work/pkgconfig-linked"
mkdir -p "$linked_pc"
IFS=: read -ra pc_dirs <<<"$(pkg-config --variable pc_path pkg-config)"
for dir in "${pc_dirs[@]}"; do
    for pc in "$dir"/*.pc; do
        case "$(basename "$pc")" in nlohmann_json.pc) continue ;; esac
        [ -e "$pc" ] && [ ! -e "$linked_pc/$(basename "$pc")" ] && ln -s "$pc" "$linked_pc/"
    done
done
export PKG_CONFIG_LIBDIR="$linked_pc"
if pkg-config --exists nlohmann_json; then
    fail "nlohmann_json is still visible to the hosts"
fi
only_linked=(-DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON)

# The minimal host, a host's own CMake project against the package, in both build types.
host_build() {
    cmake -S examples/minimal-host -B "$work/host-$1" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
          -DCMAKE_BUILD_TYPE="$1" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${only_linked[@]}" &&
        if grep -E -- '-isystem [^ ]*(libxml2|libpng|uuid)' "$work/host-$1/compile_commands.json"; then
            echo "a private include folder reaches the host's compile line"
            return 1
        fi &&
        cmake --build "$work/host-$1"
}
side host-Debug host_build Debug
side host-Release host_build Release

# Without CMake: pkg-config's compile and link lines, for the minimal host and for a probe that
# locks a weak delegate (it calls the main-thread check) with and without NDEBUG.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
version="$(sed -n 's/^project(Kestrova VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
[ "$(pkg-config --modversion kestrova)" = "$version" ] || fail "kestrova.pc is not version $version"
side host-pkg-config g++ -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Werror \
    examples/minimal-host/*.cpp $(pkg-config --cflags --libs kestrova-automation) \
    -o "$work/minimal-host-pkg-config"
# The probe's own folders and namespace carry the names a host is likely to use.
mkdir -p "$work/probe-include/platform/views" "$work/probe-include/core"
cat >"$work/probe-include/platform/views/WeakDelegate.h" <<'OWN'
#pragma once
namespace platform {
template <class T> struct WeakDelegate { int own = 2; };
}
OWN
cat >"$work/probe-include/core/Settings.h" <<'OWN'
#pragma once
namespace core { struct Settings { int own = 3; }; }
OWN
cat >"$work/probe.cpp" <<'PROBE'
#include <cstdio>
#include <memory>
#include <string>

#include "core/Settings.h"
#include "kestrova/core/Settings.h"
#include "kestrova/platform/uikit/WeakDelegate.h"
#include "kestrova/public/Kestrova.h"
#include "kestrova/public/Version.h"
#include "platform/views/WeakDelegate.h"

struct Listener {
    virtual ~Listener() = default;
    virtual int heard() { return 1; }
};

int main() {
    auto listener = std::make_shared<Listener>();
    kestrova::platform::WeakDelegate<Listener> delegate;
    delegate.set(listener);
    const platform::WeakDelegate<Listener> own;
    const int heard = (delegate.lock() ? delegate.lock()->heard() : 0) * own.own * core::Settings{}.own;
    const std::string fromMacros = std::to_string(KESTROVA_VERSION_MAJOR) + "." +
                                   std::to_string(KESTROVA_VERSION_MINOR) + "." +
                                   std::to_string(KESTROVA_VERSION_PATCH);
    std::printf("%s %s %s %d\n", std::string(kestrova::versionText()).c_str(),
                KESTROVA_VERSION_TEXT, fromMacros.c_str(), heard);
}
PROBE
side probe-assertions g++ -std=c++20 -Wall -Wextra -Werror -I"$work/probe-include" \
    "$work/probe.cpp" $(pkg-config --cflags --libs kestrova) -o "$work/probe-assertions"
side probe-NDEBUG g++ -std=c++20 -Wall -Wextra -Werror -DNDEBUG -I"$work/probe-include" \
    "$work/probe.cpp" $(pkg-config --cflags --libs kestrova) -o "$work/probe-NDEBUG"

# A host's test found by the lower-case name with the driver core's component, in Release against
# the release archives, linking Kestrova::automation alone as the guide's block does for a host's
# tests (it must bring the library too): it starts a payment from another thread, which the
# library refuses.
mkdir -p "$work/find"
cat >"$work/find/CMakeLists.txt" <<'FIND'
cmake_minimum_required(VERSION 3.25)
project(FindProbe LANGUAGES CXX)
find_package(${PACKAGE} ${VERSION} REQUIRED COMPONENTS ${COMPONENTS})
add_executable(thread-probe thread-probe.cpp)
target_link_libraries(thread-probe PRIVATE Kestrova::automation)
FIND
cat >"$work/find/thread-probe.cpp" <<'PROBE'
#include <cstdio>
#include <memory>
#include <thread>

#include "kestrova/core/Settings.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIViewController.h"
#include "kestrova/public/Kestrova.h"

int main(int, char** argv) {
    // Were the start let through, nothing would reach a gateway: a closed port on loopback.
    kestrova::Settings::shared().setSandboxHost("https://127.0.0.1:9");
    kestrova::platform::DataDirectory::set(argv[1]);
    auto window = std::make_shared<kestrova::platform::UIWindow>();
    auto screen = std::make_shared<kestrova::platform::UIViewController>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    auto payment = kestrova::Kestrova::make(std::make_shared<kestrova::IntegrationInformation>(
        "store", "secret", 10.0, "BDT", "T-1", "general"));
    std::thread([&] { payment->start(screen, true); }).join();
    kestrova::platform::RunLoop::main().drain();
    std::printf("%s\n", screen->presentedViewController() ? "presented" : "not presented");
}
PROBE
# The version a host asks for: this one's MAJOR.MINOR, as the documents' find_package lines do
# (asked=0.1 asks as a host of 0.1 did).
asked="${version%.*}"
find_probe() {  # find_probe NAME PREFIX PACKAGE COMPONENTS: configures the probe project
    cmake -S "$work/find" -B "$work/find-$1" -G Ninja -DCMAKE_PREFIX_PATH="$2" \
          -DCMAKE_BUILD_TYPE=Release -DPACKAGE="$3" -DCOMPONENTS="$4" -DVERSION="$asked" \
          "${only_linked[@]}"
}
refused_find() {  # refused_find NAME PREFIX PACKAGE COMPONENTS REASON: the search fails, saying so
    local out
    if out="$(find_probe "$1" "$2" "$3" "$4" 2>&1)"; then
        echo "find_package($3 COMPONENTS $4) succeeded"
        return 1
    fi
    echo "$out"
    grep -q "$5" <<<"$(tr -s ' \n' ' ' <<<"$out")"  # CMake wraps long messages
}
side find-kestrova eval 'find_probe kestrova "$prefix" kestrova automation &&
                         cmake --build "$work/find-kestrova"'
side find-unknown refused_find unknown "$prefix" Kestrova bogus 'has no component "bogus"'
# Only the library's install component: the driver core is not there, and the search says so.
cmake --install build-release --prefix "$work/library-only" --component library >/dev/null
side find-library-only refused_find library-only "$work/library-only" Kestrova automation \
    "automation (the driver core) is not installed"
# A host of 0.1 asks for 0.1: before 1.0 another minor version is not taken, and the search says
# which version is there.
side find-older eval 'asked=0.1 refused_find older "$prefix" Kestrova automation \
    "compatible with requested version \"0.1\"" && [ "${version%.*}" != 0.1 ]'
# The documents' code as a host copies it. The version every find_package line of the README, the
# CHANGELOG, docs/ and the minimal host asks for is this project's MAJOR.MINOR; their CMake blocks
# configure and build as written (the targets they link made first); each of their C++ blocks
# compiles on its own, as written, with warnings as errors (g++ and clang++).
mkdir -p "$work/guide-code"
code_blocks() {  # code_blocks FILE LANG PREFIX: each ```LANG block of FILE into PREFIX-N
    awk -v lang="$2" -v prefix="$3" '
        $0 == "```" lang { n++; inside = 1; file = sprintf("%s-%02d", prefix, n); next }
        inside && /^```/ { inside = 0; close(file); next }
        inside { print > file }' "$1"
}
for doc in README.md CHANGELOG.md docs/*.md; do
    name="$(basename "$doc" .md)"
    code_blocks "$doc" cmake "$work/guide-code/$name-cmake"
    code_blocks "$doc" cpp "$work/guide-code/$name-cpp"
done
cmake_blocks=("$work"/guide-code/*-cmake-*)
cpp_blocks=("$work"/guide-code/*-cpp-*)
[ -e "$work/guide-code/host-guide-cmake-01" ] && [ -e "$work/guide-code/host-guide-cpp-01" ] &&
    [ -e "$work/guide-code/README-cmake-01" ] || fail "no code blocks found in the guide or the README"
# The guide's host screen (its "Closed": the host keeps no shared_ptr to a started payment and
# learns of an ending without a result by its weak pointer's expiry) is the minimal host's, word for
# word, so the endings the minimal host takes below take the guide's way.
host_screen() { awk '/^class HostScreen /{on=1} on{print} on && /^};$/{exit}' "$1"; }
guide_screen="$(host_screen docs/host-guide.md)"
[ -n "$guide_screen" ] || fail "the guide shows no class HostScreen"
[ "$guide_screen" = "$(host_screen examples/minimal-host/HostScreen.h)" ] ||
    { diff <(echo "$guide_screen") <(host_screen examples/minimal-host/HostScreen.h) || true
      fail "the guide's HostScreen and examples/minimal-host/HostScreen.h differ (above)"; }
# (The prose may name older versions, as CHANGELOG.md does: the code alone is checked.)
for code in "${cmake_blocks[@]}" examples/minimal-host/CMakeLists.txt; do
    asks="$(grep -o 'find_package(Kestrova [0-9][0-9.]*' "$code" | sort -u | sed 's/.* //')"
    [ -n "$asks" ] || fail "$code asks for no version of the package"
    for ask in $asks; do
        [ "$ask" = "$asked" ] || fail "${code#"$work"/guide-code/} (a document's" \
            "CMake block N, or the minimal host) asks for find_package(Kestrova $ask ...);" \
            "the installed version is $version: ask for $asked"
    done
done
for block in "${cmake_blocks[@]}"; do
    name="$(basename "$block")"
    mkdir -p "$work/guide-code/$name.project"
    echo "int main() { return 0; }" >"$work/guide-code/$name.project/main.cpp"
    { echo "cmake_minimum_required(VERSION 3.25)"
      echo "project(GuideBlock LANGUAGES CXX)"
      echo "add_executable(app main.cpp)"
      echo "add_executable(app_tests main.cpp)"
      cat "$block"; } >"$work/guide-code/$name.project/CMakeLists.txt"
    side "$name" eval "cmake -S '$work/guide-code/$name.project' -B '$work/guide-code/$name.build' \
        -G Ninja -DCMAKE_PREFIX_PATH='$prefix' -DCMAKE_BUILD_TYPE=Release ${only_linked[*]} &&
        cmake --build '$work/guide-code/$name.build'"
done
for block in "${cpp_blocks[@]}"; do
    cp "$block" "$block.cpp"
    for compiler in g++ clang++; do
        side "$(basename "$block")-$compiler" $compiler -std=c++20 -c -Wall -Wextra -Wpedantic \
            -Werror "$block.cpp" -o "$block.$compiler.o" $(pkg-config --cflags kestrova-automation)
    done
done

# A host of 0.1 changed as CHANGELOG.md says: the data directory's new
# path, and a tap of the driver kept as a bool reads the result's reachedTarget.
cat >"$work/upgraded-host.cpp" <<'PROBE'
#include <memory>

#include "kestrova/platform/automation/Actions.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"

bool chooseFirst(const std::shared_ptr<kestrova::platform::UICollectionView>& grid) {
    namespace automation = kestrova::platform::automation;
    kestrova::platform::DataDirectory::set("app-data");
    if (!automation::tapItem(grid, kestrova::platform::IndexPath::forItem(0, 0))) return false;
    const bool tapped = automation::tapItem(grid, kestrova::platform::IndexPath::forItem(1, 0))
                            .reachedTarget;
    return tapped;
}
PROBE
side upgraded-host g++ -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror \
    "$work/upgraded-host.cpp" $(pkg-config --cflags kestrova-automation)
# A host of 0.1 left as it was: the data directory's old path, deprecated from 0.2 on, is gone
# (CHANGELOG.md says which to include); a host that kept it is told which file is missing.
[ ! -e "$prefix/include/kestrova/platform/foundation/DataDirectory.h" ] ||
    fail "the data directory's old path kestrova/platform/foundation/DataDirectory.h is still installed"
cat >"$work/old-path-host.cpp" <<'PROBE'
#include "kestrova/platform/foundation/DataDirectory.h"
PROBE
old_path_refused() {  # old_path_refused COMPILER: the old include fails, naming the file
    local out
    if out="$("$1" -std=c++20 -fsyntax-only "$work/old-path-host.cpp" \
        $(pkg-config --cflags kestrova) 2>&1)"; then
        echo "the old path built"; return 1
    fi
    echo "$out"
    grep -q "kestrova/platform/foundation/DataDirectory.h" <<<"$out"
}
side old-path-g++ old_path_refused g++
side old-path-clang++ old_path_refused clang++
finish
echo "   g++, clang++: clean, no preprocessor conditions"
echo "== minimal host built with CMake (Debug and Release) and with pkg-config"
for probe in probe-assertions probe-NDEBUG; do
    [ "$("$work/$probe")" = "$version $version $version 6" ] ||
        fail "$probe says: $("$work/$probe")"
done
echo "== a host that locks a weak delegate links with and without NDEBUG; version $version"
echo "== the host's own platform/ and core/ folders and platform namespace meet nothing of the library's"
echo "== every host configured and built without nlohmann_json (pkg-config and CMake)"
echo "== find_package(kestrova COMPONENTS automation) found it and a test linking Kestrova::automation"
echo "   alone linked whole; an unknown component and automation"
echo "   where only the library was installed were refused with their reasons, and so was a"
echo "   request for 0.1 (version $version); a host of 0.1 changed as CHANGELOG.md says builds,"
echo "   and the data directory's old path is no longer installed (an include of it names the file)"
echo "== the documents' code as written: every find_package asks for $asked; ${#cmake_blocks[@]} CMake"
echo "   blocks (README, CHANGELOG, docs/) configured and built, ${#cpp_blocks[@]} C++ blocks of them"
echo "   compiled alone by g++ and clang++; the guide's HostScreen is the minimal host's"
mkdir -p "$work/thread-probe-data"
"$work/find-kestrova/thread-probe" "$work/thread-probe-data" >"$work/thread.txt" 2>"$work/thread.err" ||
    { cat "$work/thread.txt" "$work/thread.err"; fail "the thread probe failed"; }
[ "$(cat "$work/thread.txt")" = "not presented" ] &&
    grep -qx "Kestrova: Kestrova::start refused: it was called off the main thread, .*" \
        "$work/thread.err" ||
    { cat "$work/thread.txt" "$work/thread.err"; fail "a start from another thread was not refused"; }
echo "== a start from another thread, refused by the release archives:"
sed 's/^/   /' "$work/thread.err"

# What the archives define for a host to link: every name inside namespace kestrova (with the
# compiler's own entries for them, and templates of the libraries it uses instantiated for it).
outside="$(nm --defined-only "$prefix"/lib/libkestrova*.a 2>/dev/null |
    perl scripts/names-outside-kestrova.pl | c++filt | sort -u)"
if [ -n "$outside" ]; then
    echo "$outside" | head -40
    fail "the archives define names outside namespace kestrova (above)"
fi
echo "== every name the archives define lies inside namespace kestrova"

# The installed gateway simulator on loopback; it prints its addresses, then one line per request.
"$prefix/bin/gateway-sim" --state-dir "$work/sim-state" --registration-key-file "$work/registration-key" >"$work/sim.txt" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    grep -q '^ca-certificate' "$work/sim.txt" && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.txt"; exit 1; }
    sleep 0.1
done
# Its addresses, read before the request lines (which start with a host's name) follow.
field() { awk -v name="$1" '$1 == name { print $2; exit }' "$work/sim.txt"; }
sandbox="$(field sandbox)" result_page="$(field result-page)" ca="$(field ca-certificate)"
for host in host-Debug/minimal-host host-Release/minimal-host minimal-host-pkg-config; do
    echo "== $host against the installed simulator at $sandbox"
    KESTROVA_STORE_ID=kestrovatest KESTROVA_STORE_PASSWORD=kestrovatest@sim \
        "$work/$host" "$sandbox" "$result_page" "$ca" \
        >"$work/host.txt" 2>&1 || { cat "$work/host.txt"; fail "$host: no VALID payment"; }
    sed 's/^/   /' "$work/host.txt"
    grep -q '^minimal-host: status VALID' "$work/host.txt" || fail "$host: no VALID payment"
    grep -q '^minimal-host: the library reads paid' "$work/host.txt" ||
        fail "$host: the library does not read the result paid"
    grep -q '^customer: sees the icons.* close' "$work/host.txt" ||
        fail "$host: the payment screen lacks the library's images"
    grep -q '^Kestrova: ' "$work/host.txt" && fail "$host: the library reported a fault"
done

# ---- The guide's card paths and the endings a host must test (docs/host-guide.md), each taken by
# the Release minimal host against the installed simulator started with the guide's options.
guide_sim() {  # guide_sim OPTION...: (re)starts the simulator; its authority and key are kept
    if [ -n "$sim_pid" ]; then kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; fi
    "$prefix/bin/gateway-sim" --state-dir "$work/sim-state" --registration-key-file "$work/registration-key" "$@" \
        >"$work/sim.txt" 2>&1 &
    sim_pid=$!
    for _ in $(seq 100); do grep -q '^ca-certificate' "$work/sim.txt" && break; sleep 0.1; done
    sandbox="$(field sandbox)" result_page="$(field result-page)" ca="$(field ca-certificate)"
}
guide_case() {  # guide_case NAME "HOST OPTIONS" EXPECTED...: each EXPECTED is in its output
    local name="$1" options="$2" expected secret
    shift 2
    KESTROVA_STORE_ID=kestrovatest KESTROVA_STORE_PASSWORD=kestrovatest@sim \
        "$work/host-Release/minimal-host" $options "$sandbox" "$result_page" "$ca" \
        >"$work/guide.txt" 2>&1 || true
    for expected in "$@"; do
        grep -qF -- "$expected" "$work/guide.txt" ||
            { cat "$work/guide.txt"; fail "guide, $name: no \"$expected\""; }
    done
    for secret in kestrovatest@sim 4012888888881881 4000000000000002 246810; do
        if grep -qF -- "$secret" "$work/guide.txt"; then
            cat "$work/guide.txt"
            fail "guide, $name: a secret in its output"
        fi
    done
    local shown
    shown="$(printf '"%s", ' "$@")"
    echo "   $name: ${shown%, }"
}
echo "== the guide's paths and endings with the installed simulator"
guide_sim --one-time-password 246810
paid="the library reads paid (the gateway holds the order paid)"
not_paid="the library reads not paid"
guide_case "new card" "--path card --data-dir $work/guide-data" "picks the expiry" "status VALID" \
    "$paid"
# The login stays in the data directory for the restart below.
guide_case "saved card" "--path saved-card --otp 246810 --data-dir $work/guide-data" \
    "taps the first saved card" "status VALID" "$paid"
# The guide's sign-out after a saved-card payment: its line names the host's folder, its completion
# says the folder holds it, and no byte of the customer's phone is left in the folder's files.
guide_case "signed out" \
    "--path saved-card --otp 246810 --data-dir $work/sign-out-data --sign-out" "status VALID" \
    "Kestrova: the customer is signed out in $work/sign-out-data:" "minimal-host: signed out, on disk"
if grep -alF 01711000000 "$work"/sign-out-data/*; then
    fail "guide, signed out: the customer's phone is still in the files above"
fi
guide_case "cancelled" "--ending cancel" "status CANCELLED" "$not_paid"
guide_case "closed" "--ending close" "taps the close button" "ended without a result"
guide_case "timed out" "--ending wait" "Transaction session time exceeded" "ended without a result"
guide_case "no network" "--no-network" "Please check your internet connection" \
    "Kestrova: the gateway exchange sdk.php failed: not sent: no network connection" \
    "ended without a result"
# Restarted: the registration kept in the host's data directory still holds; the login does not
# (the gateway forgot it), and the library drops it at the start: the guest's card pays.
guide_sim
guide_case "card after a restart" "--path card --data-dir $work/guide-data" "status VALID" "$paid"
# The start's login check is where the gateway says it forgot the login: the library drops it and
# says so; anywhere else, "Session expired" means the forgotten login went with the card.
dropped="Kestrova: the gateway no longer knows the stored login; it was dropped"
if ! grep -qF "$dropped" "$work/guide.txt"; then
    cat "$work/guide.txt"
    fail "guide, card after a restart: the start did not drop the login the gateway forgot"
fi
if grep -vF "$dropped" "$work/guide.txt" | grep -qF "Session expired"; then
    cat "$work/guide.txt"
    fail "guide, card after a restart: the forgotten login went with the card"
fi
guide_sim --transaction-status FAILED
guide_case "failed" "--path card" "status FAILED" "$not_paid"
# The simulator's refusals, as a host tests its handling of them: a refused CVV is the card
# reply's failure (its toast, no page, the host not called); the declined test card ends FAILED;
# a transaction query that names another amount or currency is turned down by the order check.
guide_sim
guide_case "refused CVV" "--path card --cvv 000" \
    'sees the toast "Transaction declined: the CVV does not match"' \
    "gives up after the refusal and taps the close button" \
    'Kestrova: the gateway exchange transact failed: the gateway refused the request (status "fail"): Transaction declined: the CVV does not match' \
    "ended without a result"
guide_case "declined card" "--path card --card 4000000000000002" "status FAILED" "$not_paid"
guide_sim --query-amount 1.00
guide_case "wrong amount" "" "status VALID" "order 1.00 BDT, charged 1.00" \
    "the library reads not known (the gateway answered for another currency_amount than the order's)"
guide_sim --query-currency USD
guide_case "wrong currency" "" "status VALID" \
    "the library reads not known (the gateway answered for another currency than the order's)"
guide_sim --refuse-session "Store Credential Error Or Store is De-active"
guide_case "start-up failure" "" "Something went wrong! Please try again" \
    "Kestrova: the gateway exchange sdk.php failed: the gateway refused to open the session" \
    "ended without a result"

# Inside another project whose own targets have the names Kestrova's had (a platform layer of its
# own, a simulator, test support): the library's targets alone, tests, benchmarks, examples and the
# simulator off; its BUILD_SHARED_LIBS leaves Kestrova's archives static; its install is its own.
# (Kestrova is built from source here: pkg-config and CMake see everything again.)
unset PKG_CONFIG_LIBDIR
mkdir -p "$work/parent"
cat >"$work/parent/CMakeLists.txt" <<PARENT
cmake_minimum_required(VERSION 3.25)
project(Parent LANGUAGES CXX)
set(BUILD_SHARED_LIBS ON)
foreach(own platform_foundation platform_uikit platform_webkit platform_automation gateway_sim
            test_support demo_checkout)
    add_library(\${own} own.cpp)
endforeach()
foreach(own gateway-sim demo-host test_e2e test_kestrova_core)
    add_executable(\${own} app.cpp)
endforeach()
install(FILES own.txt DESTINATION share/parent)
add_subdirectory("$source_dir" kestrova)
add_executable(app app.cpp)
target_link_libraries(app PRIVATE Kestrova::kestrova platform_foundation)
PARENT
echo "int main() { return 0; }" >"$work/parent/app.cpp"
echo "int own() { return 1; }" >"$work/parent/own.cpp"
echo "the parent's own file" >"$work/parent/own.txt"
side parent cmake -S "$work/parent" -B "$work/parent/build" -G Ninja
side parent-installing cmake -S "$work/parent" -B "$work/parent/build-installing" -G Ninja \
    -DKESTROVA_INSTALL=ON
finish
targets="$(ninja -C "$work/parent/build" -t targets all)"
# (Here-strings, not pipes: grep -q ending early would fail the pipe under pipefail.)
if grep -E '^(kestrova_test_[a-z_]*|kestrova-(checkout-)?bench|kestrova-demo-host|kestrova-gateway-sim|kestrova/(gateway-sim|demo-host)):' <<<"$targets"; then
    fail "inside another project Kestrova builds more than its library (above)"
fi
grep -q 'libkestrova\.a:' <<<"$targets" || fail "inside another project: no libkestrova.a"
# The parent's targets of those names are its own, and build.
ninja -C "$work/parent/build" platform_foundation gateway-sim >"$work/parent-own.log" 2>&1 ||
    { cat "$work/parent-own.log"; fail "the parent's own targets do not build"; }
[ -e "$work/parent/build/libplatform_foundation.so" ] ||
    fail "the parent's platform_foundation is not its own"
echo "== inside another project with targets named platform_foundation, gateway_sim, ...:"
echo "   the library alone, static, beside the parent's own targets"
# Its install: the parent's file alone (nothing of Kestrova's is built, and none is asked for).
cmake --install "$work/parent/build" --prefix "$work/parent-installed" >"$work/parent-install.log" 2>&1 ||
    { cat "$work/parent-install.log"; fail "the parent's install failed"; }
installed="$(cd "$work/parent-installed" && find . -type f | sort)"
[ "$installed" = "./share/parent/own.txt" ] ||
    { echo "$installed"; fail "the parent's install installed more than its own file"; }
grep -q 'libkestrova\.a' "$work/parent/build-installing/kestrova/cmake_install.cmake" ||
    fail "with KESTROVA_INSTALL=ON the parent's install leaves Kestrova out"
echo "== the parent's cmake --install: its own file alone (KESTROVA_INSTALL=ON adds Kestrova's)"

# A build of its own with BUILD_SHARED_LIBS=ON is refused, saying why.
if cmake -S . -B "$work/shared" -G Ninja -DBUILD_SHARED_LIBS=ON >"$work/shared.log" 2>&1; then
    fail "BUILD_SHARED_LIBS=ON was accepted"
fi
grep -q "static libraries only" "$work/shared.log" || { cat "$work/shared.log"; fail "no reason"; }
echo "== BUILD_SHARED_LIBS=ON: refused at configure"

echo "install-check: ok ($((SECONDS - started)) s after the set-up)"
