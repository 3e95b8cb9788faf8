# The library as an installed package: `find_package(Kestrova)` and `Kestrova::kestrova`.
#
#   cmake --install build --prefix /opt/kestrova
#
# installs the libraries (lib/), the headers a host includes (include/: the facade with the types it
# takes and returns, the settings and the platform stand-in it drives), the images (share/kestrova/resources) and the
# package config with its dependencies (lib/cmake/Kestrova).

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

install(TARGETS platform_foundation platform_uikit platform_webkit kestrova kestrova_resources
    EXPORT KestrovaTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The headers a host includes: the facade (public/) and the settings with every library header
# they include (the host types of host/ among them), and the platform stand-in that the host drives (its run loop, window and
# controllers). The stores' private JSON helper stays out.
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
install(DIRECTORY src/platform/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/platform
    FILES_MATCHING PATTERN "*.h" PATTERN "StoreJSON.h" EXCLUDE)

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
