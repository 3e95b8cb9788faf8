#include "support/ImageEncoders.h"

#include <png.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
// clang-format off
#include <cstdio>  // before libjpeg's header: it uses FILE and size_t without including it
#include <jpeglib.h>
// clang-format on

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

}  // namespace test_support
