# Writes a C++ source that holds the library's images as byte arrays, so that they are part of
# libkestrova.a and travel with it wherever it is installed or moved. Run at build time:
#
#   cmake -DIMAGES_DIR=<folder of *.png> -DOUTPUT=<file.cpp> -P KestrovaEmbedImages.cmake
#
# Each image is known by its file name without ".png"; kestrova::bundledImageBytes(name) gives its
# bytes (declared in kestrova/core/BundledImages.h).

if(NOT IMAGES_DIR OR NOT OUTPUT)
    message(FATAL_ERROR "KestrovaEmbedImages.cmake needs IMAGES_DIR and OUTPUT")
endif()
file(GLOB images RELATIVE ${IMAGES_DIR} ${IMAGES_DIR}/*.png)
list(SORT images)
if(NOT images)
    message(FATAL_ERROR "no images (*.png) in ${IMAGES_DIR}")
endif()

set(arrays "")
set(table "")
set(index 0)
foreach(image ${images})
    string(REGEX REPLACE "\\.png$" "" name ${image})
    file(READ ${IMAGES_DIR}/${image} hex HEX)
    # Sixteen bytes a line (CMake's expressions have no counted repeats).
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REPEAT "0x..," 16 line)
    string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
    string(APPEND arrays "// ${image}\nconstexpr unsigned char kImage${index}[] = {\n    ${bytes}};\n")
    string(APPEND table "    {\"${name}\", kImage${index}, sizeof kImage${index}},\n")
    math(EXPR index "${index} + 1")
endforeach()

set(source "// Generated at build time from the library's images by cmake/KestrovaEmbedImages.cmake.
#include <cstddef>

#include \"kestrova/core/BundledImages.h\"

namespace kestrova {

namespace {

${arrays}
struct Entry {
    std::string_view name;
    const unsigned char* bytes;
    std::size_t size;
};

constexpr Entry kImages[] = {
${table}};

}  // namespace

std::optional<std::string_view> bundledImageBytes(std::string_view name) {
    for (const Entry& image : kImages) {
        if (image.name == name) return std::string_view(reinterpret_cast<const char*>(image.bytes), image.size);
    }
    return std::nullopt;
}

}  // namespace kestrova
")
# Rewritten only when it changes, so an unchanged image set compiles nothing again.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${source}" @ONLY)
