# Targets are made from folders: every .cpp file in a folder belongs to its target, so adding a
# source file needs no edit here. A folder without sources yet makes no target.

function(kestrova_library name dir)
    cmake_parse_arguments(ARG "RECURSE" "" "LINK;PRIVATE_LINK;PUBLIC_INCLUDE;EXCLUDE" ${ARGN})
    if(ARG_RECURSE)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    else()
        file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    endif()
    foreach(ex ${ARG_EXCLUDE})
        list(FILTER sources EXCLUDE REGEX "/${ex}$")
    endforeach()
    if(NOT sources)
        return()
    endif()
    add_library(${name} STATIC ${sources})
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
function(kestrova_lighten_test_code target)
    target_compile_options(${target} PRIVATE -Og)
endfunction()

function(kestrova_test layer)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${layer}/*.cpp)
    if(NOT sources)
        return()
    endif()
    string(REPLACE "/" "_" name "test_${layer}")
    add_executable(${name} ${sources})
    # The tests also use the platform's own libraries directly (a test image, a raw request).
    set(links GTest::gtest GTest::gmock GTest::gtest_main CURL::libcurl PkgConfig::STB)
    foreach(l test_support kestrova gateway_sim platform_webkit platform_uikit platform_foundation)
        if(TARGET ${l})
            list(APPEND links ${l})
        endif()
    endforeach()
    target_link_libraries(${name} PRIVATE ${links})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tools)
    kestrova_lighten_test_code(${name})
    target_compile_definitions(${name} PRIVATE
        KESTROVA_RESOURCE_DIR="${PROJECT_SOURCE_DIR}/src/kestrova/resources"
        KESTROVA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${layer}")
endfunction()
