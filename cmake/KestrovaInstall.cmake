# The library as an installed package: `find_package(Kestrova)`, `Kestrova::kestrova` and the
# driver core `Kestrova::automation`, or pkg-config's `kestrova` and `kestrova-automation`.
#
#   cmake --install build-release --prefix /opt/kestrova
#
# installs the libraries (lib/), the headers a host includes (include/kestrova/: the facade
# with the types it takes and returns (host/), the version, the settings, the platform stand-in it
# drives and the driver core), the package config with its dependencies (lib/cmake/Kestrova), the
# pkg-config files (lib/pkgconfig) and, when it is built, the gateway simulator (bin/gateway-sim,
# install component "simulator"). The library's images are compiled into libkestrova.a: nothing
# installed depends on the prefix, so an installation can be moved as a whole.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(Kestrova::kestrova ALIAS kestrova)

# Installed names belong to the project: libkestrova_platform_*.a beside libkestrova.a, every
# header below include/kestrova, and include/ alone on a host's include path, so a host's own
# platform/ or core/ folder never meets the library's. A host writes the same include lines as the
# library ("kestrova/public/Kestrova.h", "kestrova/platform/uikit/UIViewController.h").
set(KESTROVA_PLATFORM_TARGETS platform_foundation platform_uikit platform_webkit platform_automation)
foreach(target ${KESTROVA_PLATFORM_TARGETS})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME kestrova_${target})
endforeach()
# The driver core (find, tap, type, wait, move time): a host drives the library's screens in its
# own tests with it, as the library's tests do.
set_target_properties(platform_automation PROPERTIES EXPORT_NAME automation)
add_library(Kestrova::automation ALIAS platform_automation)
# The headers use C++20: a host compiled at its compiler's default standard gets it too.
set(KESTROVA_EXPORTED_TARGETS ${KESTROVA_PLATFORM_TARGETS} kestrova)
foreach(target ${KESTROVA_EXPORTED_TARGETS})
    target_compile_features(${target} PUBLIC cxx_std_20)
endforeach()

install(TARGETS ${KESTROVA_EXPORTED_TARGETS}
    EXPORT KestrovaTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The headers a host includes, with every header of the library they include: the facade
# (public/) and the settings; the platform stand-in that the host runs the library on and looks at
# (its run loop, window, controllers, views and web view); the driver core. The platform's
# internals (stores, URL session, JSON, image decoding) stay out.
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
file(GLOB host_seeds RELATIVE ${PROJECT_SOURCE_DIR}/src
    ${PROJECT_SOURCE_DIR}/src/kestrova/public/*.h
    ${PROJECT_SOURCE_DIR}/src/kestrova/platform/automation/*.h
    ${PROJECT_SOURCE_DIR}/src/kestrova/platform/uikit/UI*.h
    ${PROJECT_SOURCE_DIR}/src/kestrova/platform/webkit/*.h)
list(FILTER host_seeds EXCLUDE REGEX "Testing\\.h$")
set(platform_foundation_for_hosts RunLoop DataDirectory NotificationCenter Reachability Timer)
list(TRANSFORM platform_foundation_for_hosts PREPEND kestrova/platform/foundation/)
list(TRANSFORM platform_foundation_for_hosts APPEND .h)
kestrova_header_closure(host_headers ${host_seeds} ${platform_foundation_for_hosts}
    kestrova/core/Settings.h kestrova/platform/uikit/NSAttributedString.h
    kestrova/platform/uikit/Geometry.h)
foreach(header ${host_headers})
    get_filename_component(folder ${header} DIRECTORY)
    install(FILES src/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder})
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/generated/include/kestrova/public/Version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrova/public)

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

# pkg-config files for hosts built without CMake (`pkg-config --cflags --libs kestrova`). They name
# their prefix relative to their own folder, so a moved installation still finds itself.
file(RELATIVE_PATH KESTROVA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(pc kestrova kestrova-automation)
    configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The gateway simulator program, for a host's own tests against the gateway's services on
# loopback (`cmake --install build-release --component simulator` installs it alone).
if(TARGET gateway-sim AND KESTROVA_BUILD_SIMULATOR)
    install(TARGETS gateway-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulator)
endif()
