// JPEG through libjpeg(-turbo), reading from memory. libjpeg takes its memory in pools of its
// own; the methods that fill them are wrapped here so that every block is counted against the
// decode's limit (and its own limit, `max_memory_to_use`, refuses whole-image buffers past it).
// A warning that the data is cut short or corrupt refuses the image, as an error does.
#include <csetjmp>
#include <cstdint>
// clang-format off
#include <cstdio>  // before libjpeg's headers: they use FILE and size_t without including it
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "kestrova/platform/uikit/ImageCodecs.h"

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
    JSAMPLE* pixels;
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
    jpeg_start_decompress(&cinfo);
    const std::size_t rowBytes =
        std::size_t{cinfo.output_width} * static_cast<std::size_t>(cinfo.output_components);
    decode.pixels = static_cast<JSAMPLE*>(decodeAllocate(rowBytes * cinfo.output_height));
    if (!decode.pixels) failJPEG(reinterpret_cast<j_common_ptr>(&cinfo));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = decode.pixels + std::size_t{cinfo.output_scanline} * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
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
    decodeRelease(decode.pixels);
    jpeg_destroy_decompress(&cinfo);
    uncountDecodeBytes(decode.pooledBytes);
    return decoded;
}

}  // namespace kestrova::platform::codecs
