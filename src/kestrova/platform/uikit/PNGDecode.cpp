// PNG through libpng, reading from memory, one row at a time: libpng expands every kind of pixel
// to 8-bit RGBA (a palette and its transparency, grey, 16-bit samples) and each row goes to the
// scaler at once, so that only a row of the image is held at its own size. An interlaced image's
// passes are read as they are stored, each pass's row put where its pixels belong. Every
// ancillary chunk but the transparency is passed over undecoded (text, colour profiles and the
// like: nothing here draws with them, and their compressed text could take more than the pixels),
// and every block libpng takes is counted.
#include <png.h>

#include <cstdint>
#include <cstring>

#include "kestrova/platform/uikit/ImageCodecs.h"
#include "kestrova/platform/uikit/ImageScaler.h"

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
    png_bytep row;
    ImageScaler scaler;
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

// Every kind of pixel as 8-bit RGBA.
void expandToRGBA(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparency) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_strip_16(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !transparency)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
}

// libpng's reading, from the header to the end chunk; false when libpng refused the image. The
// jump point is set here and nothing in this frame is needed after a jump: whatever is taken is
// in `decode`, given back by the caller on either way out. Never inlined, so that the caller's
// frame is not the one setjmp returns to twice.
[[gnu::noinline]] bool readPNG(png_structp png, png_infop info, PNGDecode& decode,
                               const DecodeRequest& request) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &decode, readPNGBytes);
    // The header must be the one judged before decoding. A chunk passed over may be as long as the
    // file (colour profiles, an editor's own chunks); what libpng keeps is counted against the
    // decode's memory by its allocator.
    png_set_user_limits(png, request.width, request.height);
    png_set_chunk_malloc_max(png, request.size);
    png_set_chunk_cache_max(png, 16);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // What libpng would only warn about (pixel data past the rows its header declares, a bad
    // checksum at the end of the data) refuses the image: the header was what was judged.
    png_set_benign_errors(png, 0);
    png_read_info(png, info);
    const std::uint32_t width = request.width;
    const std::uint32_t height = request.height;
    if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height)
        png_error(png, "not the size its header declared");
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    expandToRGBA(png, info);
    // No interlace handling: each pass's rows come as they are stored, a pass's pixels only.
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4) png_error(png, "not RGBA");
    decode.row = static_cast<png_bytep>(decodeAllocate(std::size_t{width} * 4));
    if (!decode.row || !startScaler(decode.scaler, width, height, request.outWidth,
                                    request.outHeight, interlaced, request.out))
        png_error(png, "out of memory");
    if (!interlaced) {
        for (std::uint32_t y = 0; y < height; ++y) {
            png_read_row(png, decode.row, nullptr);
            scaleRow(decode.scaler, y, decode.row, 0, 1, width);
        }
    } else {
        // The seven passes in libpng's order, passing over those without pixels.
        for (int pass = 0; pass < 7; ++pass) {
            const std::uint32_t columns = PNG_PASS_COLS(width, pass);
            const std::uint32_t rows = PNG_PASS_ROWS(height, pass);
            if (columns == 0 || rows == 0) continue;
            for (std::uint32_t r = 0; r < rows; ++r) {
                if (png_get_current_pass_number(png) != pass) png_error(png, "out of step");
                png_read_row(png, decode.row, nullptr);
                scaleRow(decode.scaler, PNG_ROW_FROM_PASS_ROW(r, pass), decode.row,
                         PNG_PASS_START_COL(pass), 1u << PNG_PASS_COL_SHIFT(pass), columns);
            }
        }
    }
    finishScaler(decode.scaler);
    // To the end of the file: a PNG cut short after its rows is refused too.
    png_read_end(png, info);
    return true;
}

}  // namespace

bool decodePNG(const DecodeRequest& request) {
    PNGDecode decode{request.bytes, request.size, 0, nullptr, {}};
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, failPNG,
                                               ignorePNGWarning, nullptr, allocatePNG, releasePNG);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    const bool decoded = info && readPNG(png, info, decode, request);
    releaseScaler(decode.scaler);
    decodeRelease(decode.row);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return decoded;
}

}  // namespace kestrova::platform::codecs
