# The library as an installed package: `find_package(Kestrova)`, `Kestrova::kestrova` and the
# driver core `Kestrova::automation`.
#
#   cmake --install build-release --prefix /opt/kestrova
#
# installs the libraries (lib/), the headers a host includes (include/kestrova/: the facade
# with the types it takes and returns (host/), the settings, the platform stand-in it drives and the driver core), the images
# (share/kestrova/resources) and the package config with its dependencies (lib/cmake/Kestrova).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Where the library finds its images: each build of it is linked with the location it belongs to,
# the source tree while it runs in the build tree, the installed folder once installed.
set(KESTROVA_INSTALL_RESOURCE_DIR ${CMAKE_INSTALL_DATADIR}/kestrova/resources)
add_library(kestrova_resources_in_build_tree STATIC src/resource-location/ResourceDirectory.cpp)
target_compile_definitions(kestrova_resources_in_build_tree PRIVATE
    KESTROVA_RESOURCE_DIR="${PROJECT_SOURCE_DIR}/src/kestrova/resources")
add_library(kestrova_resources STATIC src/resource-location/ResourceDirectory.cpp)
target_compile_definitions(kestrova_resources PRIVATE
    KESTROVA_RESOURCE_DIR="${CMAKE_INSTALL_PREFIX}/${KESTROVA_INSTALL_RESOURCE_DIR}")
foreach(location kestrova_resources_in_build_tree kestrova_resources)
    target_include_directories(${location} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endforeach()
target_link_libraries(kestrova PUBLIC
    $<BUILD_INTERFACE:kestrova_resources_in_build_tree>
    $<INSTALL_INTERFACE:Kestrova::kestrova_resources>)
add_library(Kestrova::kestrova ALIAS kestrova)

# Installed names belong to the project: libkestrova_platform_*.a beside libkestrova.a, and the
# platform's headers below include/kestrova/platform. The library's own headers include them as
# "platform/...", so the platform targets add include/kestrova to a host's include path; a host
# writes the same include lines as the library ("kestrova/public/Kestrova.h",
# "platform/uikit/UIViewController.h").
set(KESTROVA_PLATFORM_TARGETS platform_foundation platform_uikit platform_webkit platform_automation)
foreach(target ${KESTROVA_PLATFORM_TARGETS})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME kestrova_${target})
    target_include_directories(${target} PUBLIC
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/kestrova>)
endforeach()
# The driver core (find, tap, type, wait, move time): a host drives the library's screens in its
# own tests with it, as the library's tests do.
set_target_properties(platform_automation PROPERTIES EXPORT_NAME automation)
add_library(Kestrova::automation ALIAS platform_automation)
# The headers use C++20: a host compiled at its compiler's default standard gets it too.
set(KESTROVA_EXPORTED_TARGETS ${KESTROVA_PLATFORM_TARGETS} kestrova kestrova_resources)
foreach(target ${KESTROVA_EXPORTED_TARGETS})
    target_compile_features(${target} PUBLIC cxx_std_20)
endforeach()

install(TARGETS ${KESTROVA_EXPORTED_TARGETS}
    EXPORT KestrovaTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The headers a host includes: the facade (public/) and the settings with every library header
# they include, and the platform stand-in that the host drives (its run loop, window and
# controllers) with the driver core. The helpers that include a third-party library stay out.
function(kestrova_header_closure out)
    set(pending ${ARGN})
    set(found)
    while(pending)
        list(POP_FRONT pending header)
        if(header IN_LIST found OR NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${header})
            continue()
        endif()
        list(APPEND found ${header})
        file(STRINGS ${PROJECT_SOURCE_DIR}/src/${header} lines REGEX "^#include \"kestrova/")
        foreach(line ${lines})
            string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
            list(APPEND pending ${included})
        endforeach()
    endwhile()
    set(${out} ${found} PARENT_SCOPE)
endfunction()
file(GLOB public_headers RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/kestrova/public/*.h)
list(FILTER public_headers EXCLUDE REGEX "Testing\\.h$")
kestrova_header_closure(host_headers ${public_headers}
    kestrova/core/Settings.h kestrova/core/ResourceDirectory.h)
foreach(header ${host_headers})
    get_filename_component(folder ${header} DIRECTORY)
    install(FILES src/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder})
endforeach()
install(DIRECTORY src/platform/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrova/platform
    FILES_MATCHING PATTERN "*.h" PATTERN "StoreJSON.h" EXCLUDE PATTERN "URLSessionDetail.h" EXCLUDE
    PATTERN "JSONNode.h" EXCLUDE)

install(DIRECTORY src/kestrova/resources/ DESTINATION ${KESTROVA_INSTALL_RESOURCE_DIR}
    FILES_MATCHING PATTERN "*.png")
# The images' folder is compiled in for the prefix given when configuring; an install elsewhere
# (`cmake --install --prefix`) says how its hosts find them.
install(CODE "
    if(NOT \"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${CMAKE_INSTALL_PREFIX}\")
        message(WARNING \"Kestrova was configured for the prefix ${CMAKE_INSTALL_PREFIX} and looks \"
                        \"for its images there; hosts of this installation need \"
                        \"KESTROVA_RESOURCE_DIR=\${CMAKE_INSTALL_PREFIX}/${KESTROVA_INSTALL_RESOURCE_DIR}\")
    endif()")

install(EXPORT KestrovaTargets NAMESPACE Kestrova::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrova)
configure_package_config_file(cmake/KestrovaConfig.cmake.in
    ${PROJECT_BINARY_DIR}/KestrovaConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrova)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KestrovaConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KestrovaConfig.cmake
              ${PROJECT_BINARY_DIR}/KestrovaConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrova)
