// PNG through libpng, reading from memory. Every ancillary chunk but the transparency is passed
// over undecoded (text, colour profiles and the like: nothing here draws with them, and their
// compressed text could take more than the pixels), and every block libpng takes is counted.
#include <png.h>

#include <cstdint>
#include <cstring>

#include "kestrova/platform/uikit/ImageCodecs.h"

namespace kestrova::platform::codecs {

namespace {

// One decode's state, reached by libpng's callbacks through its input pointer: the bytes, and the
// blocks taken for the rows. The blocks are kept here, not in locals of the frame that calls
// setjmp: after a jump back such locals may hold what they held at setjmp (an optimiser keeps them
// in registers), and the blocks would be lost.
struct PNGDecode {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t at;
    png_bytepp rows;
    png_bytep pixels;
};

void readPNGBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* decode = static_cast<PNGDecode*>(png_get_io_ptr(png));
    if (length > decode->size - decode->at) png_error(png, "cut short");
    std::memcpy(out, decode->bytes + decode->at, length);
    decode->at += length;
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

// libpng's reading, from the header to the end chunk; false when libpng refused the image. The
// jump point is set here and nothing in this frame is needed after a jump: whatever is taken is
// in `decode`, given back by the caller on either way out. Never inlined, so that the caller's
// frame is not the one setjmp returns to twice.
[[gnu::noinline]] bool readPNG(png_structp png, png_infop info, PNGDecode& decode,
                               const DecodeRequest& request) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &decode, readPNGBytes);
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
    decode.rows = static_cast<png_bytepp>(decodeAllocate(request.height * sizeof(png_bytep)));
    if (!decode.rows || rowBytes > SIZE_MAX / request.height) png_error(png, "out of memory");
    decode.pixels = static_cast<png_bytep>(decodeAllocate(rowBytes * request.height));
    if (!decode.pixels) png_error(png, "out of memory");
    for (std::uint32_t y = 0; y < request.height; ++y)
        decode.rows[y] = decode.pixels + y * rowBytes;
    png_read_image(png, decode.rows);
    // To the end of the file: a PNG cut short after its rows is refused too.
    png_read_end(png, info);
    return true;
}

}  // namespace

bool decodePNG(const DecodeRequest& request) {
    PNGDecode decode{request.bytes, request.size, 0, nullptr, nullptr};
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, failPNG,
                                               ignorePNGWarning, nullptr, allocatePNG, releasePNG);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    const bool decoded = info && readPNG(png, info, decode, request);
    decodeRelease(decode.pixels);
    decodeRelease(decode.rows);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return decoded;
}

}  // namespace kestrova::platform::codecs
