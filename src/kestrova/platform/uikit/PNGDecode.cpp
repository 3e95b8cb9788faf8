// PNG through libpng, reading from memory. Every ancillary chunk but the transparency is passed
// over undecoded (text, colour profiles and the like: nothing here draws with them, and their
// compressed text could take more than the pixels), and every block libpng takes is counted.
#include <png.h>

#include <cstdint>
#include <cstring>

#include "kestrova/platform/uikit/ImageCodecs.h"

namespace kestrova::platform::codecs {

namespace {

struct PNGInput {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t at;
};

void readPNGBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* input = static_cast<PNGInput*>(png_get_io_ptr(png));
    if (length > input->size - input->at) png_error(png, "cut short");
    std::memcpy(out, input->bytes + input->at, length);
    input->at += length;
}

[[noreturn]] void failPNG(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void ignorePNGWarning(png_structp, png_const_charp) {}

png_voidp allocatePNG(png_structp, png_alloc_size_t size) {
    return decodeAllocate(size);
}

void releasePNG(png_structp, png_voidp block) {
    decodeRelease(block);
}

// The rows, once libpng has set up: a block of pointers and one of pixels, both counted
// (volatile: they change after the jump point is set and are read after a jump back).
struct PNGRows {
    png_bytepp volatile rows = nullptr;
    png_bytep volatile pixels = nullptr;
};

}  // namespace

bool decodePNG(const DecodeRequest& request) {
    PNGInput input{request.bytes, request.size, 0};
    PNGRows image;
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, failPNG,
                                               ignorePNGWarning, nullptr, allocatePNG, releasePNG);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        decodeRelease(image.pixels);
        decodeRelease(image.rows);
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &input, readPNGBytes);
    // The header must be the one judged before decoding, and no chunk may ask for more memory
    // than the decode has.
    png_set_user_limits(png, request.width, request.height);
    png_set_chunk_malloc_max(png, request.memoryLimit);
    png_set_chunk_cache_max(png, 16);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // What libpng would only warn about (pixel data past the rows its header declares, a bad
    // checksum at the end of the data) refuses the image: the header was what was judged.
    png_set_benign_errors(png, 0);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != request.width ||
        png_get_image_height(png, info) != request.height)
        png_error(png, "not the size its header declared");
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    image.rows = static_cast<png_bytepp>(decodeAllocate(request.height * sizeof(png_bytep)));
    if (!image.rows || rowBytes > SIZE_MAX / request.height) png_error(png, "out of memory");
    image.pixels = static_cast<png_bytep>(decodeAllocate(rowBytes * request.height));
    if (!image.pixels) png_error(png, "out of memory");
    for (std::uint32_t y = 0; y < request.height; ++y) image.rows[y] = image.pixels + y * rowBytes;
    png_read_image(png, image.rows);
    // To the end of the file: a PNG cut short after its rows is refused too.
    png_read_end(png, info);
    decodeRelease(image.pixels);
    decodeRelease(image.rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace kestrova::platform::codecs
