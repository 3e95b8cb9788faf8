# Targets are made from folders: every .cpp file in a folder belongs to its target, so adding a
# source file needs no edit here. A folder without sources yet makes no target.

# A library's sources compile in batches of sixteen, each batch one translation unit (a unity
# build): the headers, not the code, were most of each source's build time, and the library is
# compiled once per configuration CI builds. A source whose C library headers define macros of common words
# (libjpeg's GLOBAL, LOCAL, FALSE; libpng's and giflib's) compiles alone, so nothing they define
# reaches another source.
# KESTROVA_UNITY_LIBRARIES=OFF compiles every source on its own, e.g. to find a clash of file-local
# names between two sources of one folder.
option(KESTROVA_UNITY_LIBRARIES "Compile library sources in batches, each one translation unit" ON)
set(KESTROVA_UNITY_BATCH 16)
set(KESTROVA_LIBRARY_ALONE src/kestrova/platform/uikit/PNGDecode.cpp
    src/kestrova/platform/uikit/JPEGDecode.cpp
    src/kestrova/platform/uikit/GIFDecode.cpp)

# Compiles `target`'s sources in batches of KESTROVA_UNITY_BATCH; the sources named after the
# folder (paths below it) compile alone.
function(kestrova_compile_in_batches target folder)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KESTROVA_UNITY_BATCH})
    foreach(alone ${ARGN})
        if(EXISTS ${folder}/${alone})
            set_source_files_properties(${folder}/${alone}
                TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
    # A private type or fixture in a file-local namespace is fine in its own source; once sources
    # are included into one unit GCC warns about it as if it were in a header.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

function(kestrova_library name dir)
    cmake_parse_arguments(ARG "RECURSE" "" "LINK;PRIVATE_LINK;PUBLIC_INCLUDE;EXCLUDE;EXCLUDE_FOLDERS" ${ARGN})
    if(ARG_RECURSE)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    else()
        file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    endif()
    foreach(ex ${ARG_EXCLUDE})
        list(FILTER sources EXCLUDE REGEX "/${ex}$")
    endforeach()
    # Folders below a recursed one that are targets of their own.
    foreach(folder ${ARG_EXCLUDE_FOLDERS})
        string(LENGTH "${PROJECT_SOURCE_DIR}/${dir}/${folder}/" length)
        foreach(source ${sources})
            string(SUBSTRING "${source}" 0 ${length} head)
            if(head STREQUAL "${PROJECT_SOURCE_DIR}/${dir}/${folder}/")
                list(REMOVE_ITEM sources ${source})
            endif()
        endforeach()
    endforeach()
    if(NOT sources)
        return()
    endif()
    add_library(${name} STATIC ${sources})
    if(KESTROVA_UNITY_LIBRARIES)
        kestrova_compile_in_batches(${name} ${PROJECT_SOURCE_DIR} ${KESTROVA_LIBRARY_ALONE})
    endif()
    # Headers from the source tree while building, from the install's include folder once installed.
    set(includes $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src> $<INSTALL_INTERFACE:include>)
    foreach(dir ${ARG_PUBLIC_INCLUDE})
        list(APPEND includes $<BUILD_INTERFACE:${dir}>)
    endforeach()
    target_include_directories(${name} PUBLIC ${includes})
    set(links)
    foreach(l ${ARG_LINK})
        if(TARGET ${l} OR l MATCHES "::")
            list(APPEND links ${l})
        endif()
    endforeach()
    target_link_libraries(${name} PUBLIC ${links})
    # What only the sources use: its headers stay off the compile line of whoever links the target.
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_LINK})
endfunction()

# Test code is compiled for a quick build rather than a fast run (it waits on the network and the
# clock, not the processor): code generation was most of a test source's build time.
# It keeps its line tables in every build, so a failing test's stack shows its lines even where
# the library is built as it ships, without them.
# Under AddressSanitizer and UndefinedBehaviorSanitizer, test code (and the simulator the tests
# talk to) is built with AddressSanitizer alone: the library the tests drive keeps both, and the
# undefined-behaviour checks were a third of each test source's build time there, the largest
# part of a cold CI run. With AddressSanitizer alone, test code builds about a tenth quicker at -O0
# than at -Og (objects a third larger); without a sanitizer -O0 is no quicker and -Og stays.
function(kestrova_lighten_test_code target)
    if(KESTROVA_SANITIZE_ADDRESS)
        target_compile_options(${target} PRIVATE -O0 -g1 -fno-sanitize=undefined)
    else()
        target_compile_options(${target} PRIVATE -Og -g1)
    endif()
endfunction()

# A test binary's sources compile in batches of sixteen, each batch one translation unit (a unity
# build): GoogleTest's header and the library's headers were most of each test source's build
# time, and are now read once per batch. GoogleTest's header and the standard library's that most
# tests include are precompiled once for every test binary (kestrova_test_headers).
# A source whose file-local names clash with another's in the same folder is listed in
# KESTROVA_TEST_ALONE (paths below tests/) and compiles on its own. KESTROVA_UNITY_TESTS=OFF
# compiles every test source on its own, e.g. to find which source a clash or warning is in.
option(KESTROVA_UNITY_TESTS "Compile test sources in batches, each one translation unit" ON)
set(KESTROVA_TEST_ALONE
    kestrova/platform/foundation/URLSessionHostileServerTest.cpp
    kestrova/platform/foundation/URLSessionHeadWaitTest.cpp
    kestrova/platform/uikit/ImageTest.cpp
    kestrova/platform/webkit/WKWebViewLoadTest.cpp
    kestrova/gateway/TransactionQueryRecordTest.cpp
    kestrova/records/OffersListResponseModelTest.cpp
    kestrova/cards/CodePagesTest.cpp
    kestrova/cards/SavedCardListTest.cpp
    kestrova/cards/NewCardEntryTest.cpp)

# The headers nearly every test source includes, precompiled once for all test code: a target of
# their own that is compiled as the test binaries are (warnings, sanitizers, optimisation), so that
# the precompiled header is valid for each of them. Only what lies outside the project goes in, so
# a change to one of the library's headers rebuilds no more than it did.
function(kestrova_test_headers)
    set(source ${PROJECT_BINARY_DIR}/generated/TestHeaders.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's own translation unit.\n")
    add_library(kestrova_test_headers OBJECT ${source})
    target_link_libraries(kestrova_test_headers PRIVATE GTest::gtest)
    kestrova_lighten_test_code(kestrova_test_headers)
    target_precompile_headers(kestrova_test_headers PRIVATE
        <gtest/gtest.h> <algorithm> <chrono> <filesystem> <fstream> <functional> <map> <memory>
        <optional> <string> <thread> <vector>)
endfunction()

function(kestrova_use_test_headers target)
    if(TARGET kestrova_test_headers)
        target_precompile_headers(${target} REUSE_FROM kestrova_test_headers)
    endif()
endfunction()

# Layer=shards=cost: the test binaries run in shards, and the seconds a shard takes (a pass of
# the suite runs each test twice), longest first.
set(KESTROVA_TEST_SHARDS
    "kestrova/platform/foundation=6=25" "e2e=4=20" "kestrova/gateway=2=15" "kestrova/flow=2=20"
    "tools=2=25" "kestrova/core=2=15" "kestrova/platform/uikit=1=25")

function(kestrova_test layer)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${layer}/*.cpp)
    if(NOT sources)
        return()
    endif()
    # kestrova/platform/foundation: kestrova_test_platform_foundation; e2e: kestrova_test_e2e.
    string(REGEX REPLACE "^kestrova/" "" name "${layer}")
    string(REPLACE "/" "_" name "kestrova_test_${name}")
    add_executable(${name} ${sources})
    if(KESTROVA_UNITY_TESTS)
        kestrova_compile_in_batches(${name} ${PROJECT_SOURCE_DIR}/tests ${KESTROVA_TEST_ALONE})
    endif()
    # The tests also use the platform's own libraries directly (a test image, a raw request).
    set(links GTest::gtest GTest::gmock GTest::gtest_main CURL::libcurl PNG::PNG JPEG::JPEG
        PkgConfig::KESTROVA_SQLITE)
    foreach(l kestrova_test_support kestrova kestrova_gateway_sim kestrova_platform_webkit
              kestrova_platform_uikit kestrova_platform_foundation)
        if(TARGET ${l})
            list(APPEND links ${l})
        endif()
    endforeach()
    target_link_libraries(${name} PRIVATE ${links})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tools)
    kestrova_lighten_test_code(${name})
    kestrova_use_test_headers(${name})
    target_compile_definitions(${name} PRIVATE
        KESTROVA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
    # The binaries whose tests wait longest in real time run in GoogleTest's shards, each shard a
    # CTest test of its own (kestrova_test_e2e_1of3 ...), so that CTest's jobs share their waits
    # instead of one binary holding the suite's end; each shard's tests run shuffled and twice as a
    # whole binary's do. The longest shards are started first (COST), on a fresh clone too.
    set(shards 1)
    set(cost 0)
    foreach(entry ${KESTROVA_TEST_SHARDS})
        string(REPLACE "=" ";" entry "${entry}")
        list(GET entry 0 sharded)
        if(sharded STREQUAL layer)
            list(GET entry 1 shards)
            list(GET entry 2 cost)
        endif()
    endforeach()
    if(shards GREATER 1)
        math(EXPR last "${shards} - 1")
        foreach(index RANGE ${last})
            math(EXPR number "${index} + 1")
            add_test(NAME ${name}_${number}of${shards} COMMAND ${name})
            set_tests_properties(${name}_${number}of${shards} PROPERTIES LABELS "${layer}"
                COST ${cost} ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
        endforeach()
    else()
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES LABELS "${layer}" COST ${cost})
    endif()
endfunction()
