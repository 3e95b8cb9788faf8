# KESTROVA_FUZZ: everything is built with libFuzzer's coverage instrumentation and the sanitizers,
# so that the fuzz targets in fuzz/ see into the code they drive.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KESTROVA_FUZZ needs clang for libFuzzer: configure with CXX=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
