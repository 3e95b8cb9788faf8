# The library as an installed package: `find_package(Kestrova)` (or `find_package(kestrova)`, the
# spelling of the pkg-config files), `Kestrova::kestrova` and the driver core
# `Kestrova::automation` (component automation), or pkg-config's `kestrova` and
# `kestrova-automation`.
#
#   cmake --install build-release --prefix /opt/kestrova
#
# installs three install components:
#  - library: the libraries (lib/), the headers a host includes (include/kestrova/: the facade
#    with the types it takes and returns (host/), the version, the settings and the platform
#    stand-in it drives), the package config with its dependencies (lib/cmake/Kestrova) and
#    kestrova.pc;
#  - automation: the driver core (find, tap, type, wait, move time) with its headers and the
#    layers' testing headers, for a host's own tests, and kestrova-automation.pc;
#  - simulator: the gateway simulator (bin/gateway-sim), when it is built.
# `cmake --install build-release --component library` installs the library alone. The library's
# images are compiled into libkestrova.a: nothing installed depends on the prefix, so an
# installation can be moved as a whole.
#
# Built inside another project, Kestrova installs nothing unless that project sets
# KESTROVA_INSTALL=ON: its `cmake --install` installs its own files.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(Kestrova::kestrova ALIAS kestrova)

# Installed names belong to the project: libkestrova_platform_*.a beside libkestrova.a, every
# header below include/kestrova, and include/ alone on a host's include path, so a host's own
# platform/ or core/ folder never meets the library's. A host writes the same include lines as the
# library ("kestrova/public/Kestrova.h", "kestrova/platform/uikit/UIViewController.h").
# The exported names are Kestrova::platform_foundation and so on, as they always were.
set(KESTROVA_PLATFORM_TARGETS kestrova_platform_foundation kestrova_platform_uikit
                              kestrova_platform_webkit)
foreach(target ${KESTROVA_PLATFORM_TARGETS})
    string(REGEX REPLACE "^kestrova_" "" exported ${target})
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${exported})
endforeach()
# The driver core (find, tap, type, wait, move time): a host drives the library's screens in its
# own tests with it, as the library's tests do. Kestrova::automation is the driver core together
# with the library it drives, so a host's tests that link it alone link whole; the driver core's
# own archive (Kestrova::platform_automation) knows nothing of the library, as in the build.
set_target_properties(kestrova_platform_automation PROPERTIES EXPORT_NAME platform_automation)
add_library(kestrova_automation INTERFACE)
target_link_libraries(kestrova_automation INTERFACE kestrova_platform_automation kestrova)
set_target_properties(kestrova_automation PROPERTIES EXPORT_NAME automation)
add_library(Kestrova::automation ALIAS kestrova_automation)
# The headers use C++20: a host compiled at its compiler's default standard gets it too.
foreach(target ${KESTROVA_PLATFORM_TARGETS} kestrova kestrova_platform_automation)
    target_compile_features(${target} PUBLIC cxx_std_20)
endforeach()

if(NOT KESTROVA_INSTALL)
    return()
endif()

install(TARGETS ${KESTROVA_PLATFORM_TARGETS} kestrova
    EXPORT KestrovaTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
install(TARGETS kestrova_platform_automation kestrova_automation
    EXPORT KestrovaAutomationTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT automation)

# The headers a host includes, with every header of the library they include: the facade
# (public/) and the settings; the platform stand-in that the host runs the library on and looks at
# (its run loop, window, controllers, views and web view). With the component automation: the
# driver core and the platform layers' test hooks. The platform's internals (stores, URL session,
# JSON, image decoding) and every layer's test hooks stay out of the library's headers.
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
file(GLOB library_seeds RELATIVE ${PROJECT_SOURCE_DIR}/src
    ${PROJECT_SOURCE_DIR}/src/kestrova/public/*.h
    ${PROJECT_SOURCE_DIR}/src/kestrova/platform/uikit/UI*.h
    ${PROJECT_SOURCE_DIR}/src/kestrova/platform/webkit/*.h)
list(FILTER library_seeds EXCLUDE REGEX "Testing\\.h$")
set(platform_foundation_for_hosts RunLoop store/DataDirectory NotificationCenter Reachability
    Timer)
list(TRANSFORM platform_foundation_for_hosts PREPEND kestrova/platform/foundation/)
list(TRANSFORM platform_foundation_for_hosts APPEND .h)
kestrova_header_closure(library_headers ${library_seeds} ${platform_foundation_for_hosts}
    kestrova/core/Settings.h kestrova/platform/uikit/NSAttributedString.h
    kestrova/platform/uikit/Geometry.h)
# The driver core's headers and the platform layers' testing headers (one per layer: its test
# hooks, for a host's tests), and what they include that the library's headers do not.
file(GLOB automation_seeds RELATIVE ${PROJECT_SOURCE_DIR}/src
    ${PROJECT_SOURCE_DIR}/src/kestrova/platform/automation/*.h
    ${PROJECT_SOURCE_DIR}/src/kestrova/platform/*/*Testing.h)
kestrova_header_closure(automation_headers ${automation_seeds})
list(REMOVE_ITEM automation_headers ${library_headers})
foreach(component library automation)
    foreach(header ${${component}_headers})
        get_filename_component(folder ${header} DIRECTORY)
        install(FILES src/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder}
                COMPONENT ${component})
    endforeach()
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/generated/include/kestrova/public/Version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrova/public COMPONENT library)

# The package config. It asks for what the archives link, nothing that was only compiled in, and
# answers to both spellings of the name: KestrovaConfig.cmake, and kestrova-config.cmake that
# reads it. The driver core is component automation, in a targets file of its own that is there
# when that component was installed.
set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrova)
install(EXPORT KestrovaTargets NAMESPACE Kestrova:: DESTINATION ${config_dir} COMPONENT library)
install(EXPORT KestrovaAutomationTargets NAMESPACE Kestrova:: DESTINATION ${config_dir}
        COMPONENT automation)
configure_package_config_file(cmake/KestrovaConfig.cmake.in
    ${PROJECT_BINARY_DIR}/KestrovaConfig.cmake
    INSTALL_DESTINATION ${config_dir})
# Which requested versions this one answers. Before 1.0 a minor version may change what a host
# includes or calls (semantic versioning's 0.y), so `find_package(Kestrova 0.1)` does not take
# 0.2: the host hears that the version differs, and CHANGELOG.md says what to change. From 1.0 on,
# only a major version does.
if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(kestrova_compatibility SameMinorVersion)
else()
    set(kestrova_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KestrovaConfigVersion.cmake
    COMPATIBILITY ${kestrova_compatibility})
file(WRITE ${PROJECT_BINARY_DIR}/kestrova-config.cmake
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/KestrovaConfig.cmake\")\n")
install(FILES ${PROJECT_BINARY_DIR}/KestrovaConfig.cmake
              ${PROJECT_BINARY_DIR}/KestrovaConfigVersion.cmake
              ${PROJECT_BINARY_DIR}/kestrova-config.cmake
    DESTINATION ${config_dir} COMPONENT library)
# The version file does not depend on the name it is found by.
install(FILES ${PROJECT_BINARY_DIR}/KestrovaConfigVersion.cmake DESTINATION ${config_dir}
        RENAME kestrova-config-version.cmake COMPONENT library)

# pkg-config files for hosts built without CMake (`pkg-config --cflags --libs kestrova`). They name
# their prefix relative to their own folder, so a moved installation still finds itself.
file(RELATIVE_PATH KESTROVA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(pc kestrova:library kestrova-automation:automation)
    string(REPLACE ":" ";" pc ${pc})
    list(GET pc 0 name)
    list(GET pc 1 component)
    configure_file(cmake/${name}.pc.in ${PROJECT_BINARY_DIR}/${name}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
            COMPONENT ${component})
endforeach()

# The gateway simulator program, for a host's own tests against the gateway's services on
# loopback (`cmake --install build-release --component simulator` installs it alone).
if(TARGET kestrova-gateway-sim AND KESTROVA_BUILD_SIMULATOR)
    install(TARGETS kestrova-gateway-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT simulator)
endif()
