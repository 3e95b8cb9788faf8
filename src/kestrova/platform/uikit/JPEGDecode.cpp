// JPEG through libjpeg(-turbo), reading from memory, one row at a time. libjpeg scales its
// output down at decode time (its inverse transform computes n/8 of each block's pixels, n from 1
// to 8: the least that still covers the size the image is held at), and the scaler takes it the
// rest of the way row by row. libjpeg takes its memory in pools of its own; the methods that fill
// them are wrapped here so that every block is counted against the decode's limit (and its own
// limit, `max_memory_to_use`, refuses whole-image buffers past it). A warning that the data is cut
// short or corrupt refuses the image, as an error does.
#include <csetjmp>
#include <cstdint>
// clang-format off
#include <cstdio>  // before libjpeg's headers: they use FILE and size_t without including it
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "kestrova/platform/uikit/ImageCodecs.h"
#include "kestrova/platform/uikit/ImageScaler.h"

namespace kestrova::platform::codecs {

namespace {

// The state of one decode, reached from libjpeg's callbacks through the error manager (the
// first member, so that `cinfo->err` points at all of it).
struct JPEGDecode {
    jpeg_error_mgr error;
    std::jmp_buf jump;
    jpeg_memory_mgr wrapped;  // libjpeg's own methods, called by the counting ones
    std::size_t virtualBytes;
    // What libjpeg's pools hold, counted as they were taken: given back at once when the decoder
    // is destroyed.
    std::size_t pooledBytes;
    JSAMPLE* row;
    ImageScaler scaler;
};

JPEGDecode& decodeOf(j_common_ptr cinfo) {
    return *reinterpret_cast<JPEGDecode*>(cinfo->err);
}

[[noreturn]] void failJPEG(j_common_ptr cinfo) {
    std::longjmp(decodeOf(cinfo).jump, 1);
}

// Warnings (level -1) about data cut short or corrupt refuse the image; the rest, and traces,
// are let pass silently. Libjpeg warns once a coefficient is refined out of order; decoders
// tolerate that, and so does this one.
void noteJPEGMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    switch (cinfo->err->msg_code) {
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_ADOBE_XFORM:
        case JWRN_JFIF_MAJOR:
        case JWRN_BOGUS_ICC:
            return;
        default:
            failJPEG(cinfo);
    }
}

void countOrFail(j_common_ptr cinfo, std::size_t bytes) {
    if (!countDecodeBytes(bytes)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 99);
    decodeOf(cinfo).pooledBytes += bytes;
}

void* allocateSmall(j_common_ptr cinfo, int pool, size_t size) {
    countOrFail(cinfo, size);
    return decodeOf(cinfo).wrapped.alloc_small(cinfo, pool, size);
}

void* allocateLarge(j_common_ptr cinfo, int pool, size_t size) {
    countOrFail(cinfo, size);
    return decodeOf(cinfo).wrapped.alloc_large(cinfo, pool, size);
}

JSAMPARRAY allocateSamples(j_common_ptr cinfo, int pool, JDIMENSION across, JDIMENSION rows) {
    countOrFail(cinfo,
                std::size_t{rows} * (std::size_t{across} * sizeof(JSAMPLE) + sizeof(JSAMPROW)));
    return decodeOf(cinfo).wrapped.alloc_sarray(cinfo, pool, across, rows);
}

JBLOCKARRAY allocateBlocks(j_common_ptr cinfo, int pool, JDIMENSION across, JDIMENSION rows) {
    countOrFail(cinfo,
                std::size_t{rows} * (std::size_t{across} * sizeof(JBLOCK) + sizeof(JBLOCKROW)));
    return decodeOf(cinfo).wrapped.alloc_barray(cinfo, pool, across, rows);
}

// Whole-image arrays are made in one go when the decoder starts; their size is counted then.
jvirt_sarray_ptr requestSamples(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION across,
                                JDIMENSION rows, JDIMENSION access) {
    decodeOf(cinfo).virtualBytes +=
        std::size_t{rows} * (std::size_t{across} * sizeof(JSAMPLE) + sizeof(JSAMPROW));
    return decodeOf(cinfo).wrapped.request_virt_sarray(cinfo, pool, preZero, across, rows, access);
}

jvirt_barray_ptr requestBlocks(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION across,
                               JDIMENSION rows, JDIMENSION access) {
    // Libjpeg asks for arrays padded to whole sampling units.
    decodeOf(cinfo).virtualBytes +=
        std::size_t{rows} * (std::size_t{across} * sizeof(JBLOCK) + sizeof(JBLOCKROW));
    return decodeOf(cinfo).wrapped.request_virt_barray(cinfo, pool, preZero, across, rows, access);
}

void realizeArrays(j_common_ptr cinfo) {
    countOrFail(cinfo, decodeOf(cinfo).virtualBytes);
    decodeOf(cinfo).wrapped.realize_virt_arrays(cinfo);
}

void wrapMemory(j_decompress_ptr cinfo, JPEGDecode& decode) {
    decode.wrapped = *cinfo->mem;
    cinfo->mem->alloc_small = allocateSmall;
    cinfo->mem->alloc_large = allocateLarge;
    cinfo->mem->alloc_sarray = allocateSamples;
    cinfo->mem->alloc_barray = allocateBlocks;
    cinfo->mem->request_virt_sarray = requestSamples;
    cinfo->mem->request_virt_barray = requestBlocks;
    cinfo->mem->realize_virt_arrays = realizeArrays;
}

// The least n (of n/8) whose output still covers `held` of `whole` pixels each way.
unsigned int scaleEighths(const DecodeRequest& request) {
    const auto covers = [](std::uint32_t whole, std::uint32_t held, unsigned int n) {
        return (std::uint64_t{whole} * n + 7) / 8 >= held;
    };
    unsigned int n = 1;
    while (n < 8 && !(covers(request.width, request.outWidth, n) &&
                      covers(request.height, request.outHeight, n)))
        ++n;
    return n;
}

// CMYK as Adobe's applications write it (every sample inverted, as nearly all CMYK JPEGs are), or
// plain, to RGBA in place.
void cmykToRGBA(JSAMPLE* row, std::uint32_t width, bool inverted) {
    for (std::uint32_t x = 0; x < width; ++x, row += 4) {
        unsigned int c = row[0], m = row[1], y = row[2], k = row[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        row[0] = static_cast<JSAMPLE>((c * k + 127) / 255);
        row[1] = static_cast<JSAMPLE>((m * k + 127) / 255);
        row[2] = static_cast<JSAMPLE>((y * k + 127) / 255);
        row[3] = 255;
    }
}

// libjpeg's reading, from the header to the end of the image; false when it refused the image.
// The jump point is set here and nothing in this frame is needed after a jump: what the decode
// took is in `decode` and `cinfo`, given back by the caller on either way out. Never inlined, so
// that the caller's frame is not the one setjmp returns to twice.
[[gnu::noinline]] bool readJPEG(jpeg_decompress_struct& cinfo, JPEGDecode& decode,
                                const DecodeRequest& request) {
    if (setjmp(decode.jump)) return false;
    jpeg_create_decompress(&cinfo);
    wrapMemory(&cinfo, decode);
    // The memory manager's own structure was taken before the wrapping could count it.
    countOrFail(reinterpret_cast<j_common_ptr>(&cinfo), 256);
    cinfo.mem->max_memory_to_use = static_cast<long>(request.memoryLimit);
    jpeg_mem_src(&cinfo, request.bytes, static_cast<unsigned long>(request.size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
        failJPEG(reinterpret_cast<j_common_ptr>(&cinfo));
    if (cinfo.image_width != request.width || cinfo.image_height != request.height)
        failJPEG(reinterpret_cast<j_common_ptr>(&cinfo));
    cinfo.scale_num = scaleEighths(request);
    cinfo.scale_denom = 8;
    const bool cmyk = cinfo.num_components == 4;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const std::uint32_t width = cinfo.output_width;
    if (cinfo.output_components != 4 || width < request.outWidth ||
        cinfo.output_height < request.outHeight)
        failJPEG(reinterpret_cast<j_common_ptr>(&cinfo));
    decode.row = static_cast<JSAMPLE*>(decodeAllocate(std::size_t{width} * 4));
    if (!decode.row || !startScaler(decode.scaler, width, cinfo.output_height, request.outWidth,
                                    request.outHeight, false, request.out))
        failJPEG(reinterpret_cast<j_common_ptr>(&cinfo));
    while (cinfo.output_scanline < cinfo.output_height) {
        const std::uint32_t y = cinfo.output_scanline;
        JSAMPROW row = decode.row;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            failJPEG(reinterpret_cast<j_common_ptr>(&cinfo));
        if (cmyk) cmykToRGBA(decode.row, width, cinfo.saw_Adobe_marker);
        scaleRow(decode.scaler, y, decode.row, 0, 1, width);
    }
    finishScaler(decode.scaler);
    // To the end of the image: a JPEG cut short after its last scan's data is refused too.
    jpeg_finish_decompress(&cinfo);
    return true;
}

}  // namespace

bool decodeJPEG(const DecodeRequest& request) {
    JPEGDecode decode{};
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&decode.error);
    decode.error.error_exit = failJPEG;
    decode.error.emit_message = noteJPEGMessage;
    const bool decoded = readJPEG(cinfo, decode, request);
    releaseScaler(decode.scaler);
    decodeRelease(decode.row);
    jpeg_destroy_decompress(&cinfo);
    uncountDecodeBytes(decode.pooledBytes);
    return decoded;
}

}  // namespace kestrova::platform::codecs
