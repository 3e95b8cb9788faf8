#include "support/ImageEncoders.h"

#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
// clang-format off
#include <cstdio>  // before libjpeg's header: it uses FILE and size_t without including it
#include <jpeglib.h>
// clang-format on

#include "kestrova/platform/uikit/GIFCodes.h"
#include "kestrova/platform/uikit/ImageDecoder.h"
#include "support/ImageFixtures.h"

namespace test_support {

namespace {

void appendPNG(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

void flushPNG(png_structp) {}

}  // namespace

std::string encodedPNG(int width, int height) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the image");
    }
    png_set_write_fn(png, &out, appendPNG, flushPNG);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3, 200);
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string encodedJPEG(int width, int height, const JPEGOptions& options) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = options.components;
    cinfo.in_color_space = options.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.components == 3) {
        cinfo.comp_info[0].h_samp_factor = options.lumaSampling;
        cinfo.comp_info[0].v_samp_factor = options.lumaSampling;
    }
    std::vector<jpeg_scan_info> script;
    for (const JPEGScan& s : options.scans) {
        jpeg_scan_info scan{};
        if (s.component < 0) {
            scan.comps_in_scan = options.components;
            for (int c = 0; c < options.components; ++c) scan.component_index[c] = c;
        } else {
            scan.comps_in_scan = 1;
            scan.component_index[0] = s.component;
        }
        scan.Ss = s.Ss;
        scan.Se = s.Se;
        scan.Ah = s.Ah;
        scan.Al = s.Al;
        script.push_back(scan);
    }
    if (!script.empty()) {
        cinfo.scan_info = script.data();
        cinfo.num_scans = static_cast<int>(script.size());
    } else if (options.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::mt19937 random(7);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * options.components, 90);
    while (cinfo.next_scanline < cinfo.image_height) {
        if (options.noise)
            for (auto& sample : row) sample = static_cast<JSAMPLE>(random() & 0xFF);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

std::vector<JPEGScan> everyCoefficientScans(int scans) {
    // The AC coefficients in a first scan at 10 bits less (the most an encoder takes) and ten
    // refinements; the DC coefficients in the scans left.
    const int dcBits = scans - 12;
    std::vector<JPEGScan> script{{-1, 0, 0, 0, dcBits}};
    for (int bit = dcBits; bit > 0; --bit) script.push_back({-1, 0, 0, bit, bit - 1});
    script.push_back({0, 1, 63, 0, 10});
    for (int bit = 10; bit > 0; --bit) script.push_back({0, 1, 63, bit, bit - 1});
    return script;
}

std::vector<JPEGScan> bandedScans(int bands, int refinements) {
    std::vector<JPEGScan> script{{-1, 0, 0, 0, 1}, {-1, 0, 0, 1, 0}};
    // Bands of the zig-zag order, short first (where most of the energy is).
    int start = 1;
    for (int band = 0; band < bands; ++band) {
        const int end = band + 1 == bands ? 63 : start + (band + 1) * 2 - 1;
        script.push_back({0, start, end, 0, refinements});
        for (int bit = refinements; bit > 0; --bit) script.push_back({0, start, end, bit, bit - 1});
        start = end + 1;
    }
    return script;
}

namespace {

using kestrova::platform::maximumImageFileBytes;

// A PNG of `width` × `height` 16-bit RGBA pixels, interlaced, every row of zeros behind the filter
// byte 4 (Paeth: the costliest to undo) but the last behind `lastRowFilter`, its pixel data behind
// as many empty deflate blocks with codes of their own as fill the file cap.
std::string pngAtTheCaps(std::uint32_t width, std::uint32_t height, char lastRowFilter) {
    const std::size_t raw = filteredRowBytes(width, height, 16, 6, true);
    std::string rows(raw, '\0');
    const std::size_t lastRow = 1 + 8 * std::size_t{width};  // of the last pass, whole rows
    // Every row of every pass filtered: each starts where the last ended.
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::size_t at = 0;
    for (const auto& p : passes) {
        const std::size_t across = (width - p[0] + p[2] - 1) / p[2];
        const std::size_t down = (height - p[1] + p[3] - 1) / p[3];
        for (std::size_t y = 0; y < down; ++y, at += 1 + 8 * across) rows[at] = '\x04';
    }
    rows[raw - lastRow] = lastRowFilter;
    const std::size_t plain = pngOfZlib(width, height, 16, 6, true, zlibOfRows(rows)).size();
    // Each block of codes of its own takes 92 bits; the chunks' own bytes take some of the room.
    const std::size_t blocks = (maximumImageFileBytes - plain - 12) * 8 / 92 / 4 * 4;
    return pngOfZlib(width, height, 16, 6, true, zlibOfRows(rows, blocks, true));
}

// The JPEG of the highest quality that fits the file cap.
std::string jpegAtTheCap(int width, int height, JPEGOptions options) {
    int low = 1;
    int high = 100;
    std::string best = encodedJPEG(width, height, (options.quality = 1, options));
    while (low < high) {
        options.quality = (low + high + 1) / 2;
        std::string jpeg = encodedJPEG(width, height, options);
        if (jpeg.size() <= maximumImageFileBytes) {
            low = options.quality;
            best = std::move(jpeg);
        } else {
            high = options.quality - 1;
        }
    }
    return best;
}

// The bytes with the last data byte of the last pixel data chunk changed (and that chunk's own
// checksum made right again): the pixel data's checksum is wrong.
std::string withPixelDataChecksumWrong(std::string png) {
    const std::size_t chunk = png.rfind("IDAT");
    const std::size_t end = png.size() - 12 - 4;  // before the end chunk and this one's checksum
    png[end - 1] = static_cast<char>(~png[end - 1]);
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + chunk),
                           static_cast<uInt>(end - chunk));
    for (int i = 0; i < 4; ++i) png[end + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

// The last scan's data damaged just before the end: all-ones bits, a code no table has.
std::string withLastScanDamaged(std::string jpeg) {
    const std::string ones = "\xFF\x00\xFF\x00\xFF\x00\xFF\x00";
    jpeg.replace(jpeg.size() - 2 - ones.size() - 4, ones.size(), ones);
    return jpeg;
}

const std::vector<JPEGScan> kOneComponentScans = {
    {0, 0, 63, 0, 0}, {1, 0, 63, 0, 0}, {2, 0, 63, 0, 0}};

}  // namespace

const NamedImages& costliestImagesUnderTheCaps() {
    using kestrova::platform::gifClearCodeSteps;
    using kestrova::platform::maximumGIFCodeSteps;
    using kestrova::platform::maximumJPEGScans;
    static const NamedImages images = [] {
        // The caps' pixels, as wide as they may be.
        const auto width = static_cast<std::uint16_t>(kestrova::platform::maximumImageSide);
        const auto height =
            static_cast<std::uint16_t>(kestrova::platform::maximumImagePixels / width);
        return NamedImages{
            {"PNG512x256Adam7RGBA16bitPaethBehindCodedEmptyBlocks",
             pngAtTheCaps(width, height, '\x04')},
            {"JPEG512x256GreyIn32DenseScans",
             jpegAtTheCap(width, height, {1, 100, true, 1, bandedScans(3, 9)})},
            {"JPEG512x256GreyIn32PassesOverEveryBlock",
             progressiveJPEG(width, height, maximumJPEGScans)},
            {"JPEG512x256ColourProgressiveNoise",
             jpegAtTheCap(width, height, {3, 100, true, 1, {}, true})},
            {"JPEG512x256ColourBaselineNoise", jpegAtTheCap(width, height, {3, 100, true, 1, {}})},
            {"JPEG512x256ColourSequentialOneComponentScans",
             jpegAtTheCap(width, height, {3, 100, true, 1, kOneComponentScans})},
            {"GIF512x256LongCodesAtTheWorkBound",
             gifOfLongCodes(width, height, maximumGIFCodeSteps - 8192)},
            {"GIF64x64ClearCodesAtTheWorkBound",
             gifOfOnePixelCodes(64, 64, 1u << 30,
                                (maximumGIFCodeSteps - 3 * 64 * 64) / gifClearCodeSteps)},
        };
    }();
    return images;
}

const NamedImages& costliestImagesUnderTheCapsWithAFaultAtTheirEnd() {
    static const NamedImages images = [] {
        const std::uint32_t width = kestrova::platform::maximumImageSide;
        const auto height =
            static_cast<std::uint32_t>(kestrova::platform::maximumImagePixels / width);
        NamedImages faulty = {
            {"PNG512x256Adam7RGBA16bitPaethBehindCodedEmptyBlocksBadLastFilter",
             pngAtTheCaps(width, height, '\x09')},
            {"PNG512x256Adam7RGBA16bitPaethBehindCodedEmptyBlocksBadAdler32",
             withPixelDataChecksumWrong(pngAtTheCaps(width, height, '\x04'))},
        };
        for (const auto& [what, bytes] : costliestImagesUnderTheCaps()) {
            if (what.rfind("JPEG", 0) == 0) {
                faulty.push_back({what + "DamagedAtItsEnd", withLastScanDamaged(bytes)});
            } else if (what.rfind("GIF", 0) == 0) {
                faulty.push_back({what + "CutShort", bytes.substr(0, bytes.size() - 8)});
            }
        }
        return faulty;
    }();
    return images;
}

}  // namespace test_support
