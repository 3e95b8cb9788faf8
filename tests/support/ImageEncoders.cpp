/*
 * Builds PNG, JPEG and GIF files in memory through libpng, libjpeg and giflib and returns them as
 * strings of bytes. The PNG and GIF writers append to the string through a callback, while the
 * JPEG ones share a compression loop that takes a setup step and a row filler. Logo pixels come
 * from a single geometric function, so the three formats show the same drawing. Searches over
 * padding or JPEG quality bring images up to the decoder's file cap. Two sets of costly images are
 * made on first use and kept, and the faulty one takes its JPEGs and GIFs from the other.
 */
#include "support/ImageEncoders.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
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

// libpng gives back as its io pointer the string passed to png_set_write_fn, so that string has to
// stay alive until the last write is done.
void appendPNG(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

// The string needs no flushing, but the function still has to exist: given null, libpng falls back
// on its own flush, which takes the io pointer for a FILE.
void flushPNG(png_structp) {}

}  // namespace

std::string encodedPNG(int width, int height) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, where setjmp then returns non-zero: the
    // structs are freed and the failure goes on as a C++ exception. The jump target has to be set
    // before the calls below that can fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the image");
    }
    png_set_write_fn(png, &out, appendPNG, flushPNG);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Three samples of 200 a pixel; every row is the same, so one buffer serves them all.
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3, 200);
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {

// A JPEG of `height` rows of `width` pixels of `components` samples each, in `space`: `configure`
// sets what it chooses after the defaults, `fillRow(row, y)` writes each row's samples.
template <class Configure, class FillRow>
std::string compressedJPEG(int width, int height, int components, J_COLOR_SPACE space,
                           Configure configure, FillRow fillRow) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates this buffer and grows it as the data comes. The pointer and size are final
    // only after jpeg_finish_compress, so they are read after it, and the buffer is released here
    // with free once the string holds its copy.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // The defaults follow from the input colour space, which is why that is set first; they also
    // overwrite sampling, quality and scan settings, which is why `configure` runs after them.
    jpeg_set_defaults(&cinfo);
    configure(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * components);
    // jpeg_write_scanlines moves next_scanline on, which ends the loop and tells `fillRow` which
    // row to make. Rows are asked for once each, from the top down, so a filler that draws random
    // numbers gives the same picture every time.
    while (cinfo.next_scanline < cinfo.image_height) {
        fillRow(row, static_cast<int>(cinfo.next_scanline));
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

}  // namespace

std::string encodedJPEG(int width, int height, const JPEGOptions& options) {
    // libjpeg keeps only a pointer to the scan script, so the vector lives in this function,
    // outside the callback that hands it over, and lasts until compression is done.
    std::vector<jpeg_scan_info> script;
    for (const JPEGScan& s : options.scans) {
        jpeg_scan_info scan{};
        // A negative component puts all of them in one interleaved scan: with three components the
        // indices are 0, 1 and 2. A progressive JPEG allows this for DC scans only, so scans of AC
        // coefficients have to name their component.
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
    const J_COLOR_SPACE space = options.components == 1   ? JCS_GRAYSCALE
                                : options.components == 4 ? JCS_CMYK
                                                          : JCS_RGB;
    // The seed is fixed, so equal options give equal bytes, and a search over qualities compresses
    // the same noise at each try.
    std::mt19937 random(7);
    return compressedJPEG(
        width, height, options.components, space,
        [&](jpeg_compress_struct& cinfo) {
            jpeg_set_quality(&cinfo, options.quality, TRUE);
            // Component 0 is the luma once libjpeg has turned RGB into YCbCr. Its default factors
            // are 2 by 2, so a `lumaSampling` of 1 has to be set too, to keep the colour at full
            // resolution.
            if (options.components == 3) {
                cinfo.comp_info[0].h_samp_factor = options.lumaSampling;
                cinfo.comp_info[0].v_samp_factor = options.lumaSampling;
            }
            // A script of the caller's wins over `progressive`. libjpeg tells from the script
            // itself whether the file is progressive: a scan that doesn't span coefficients 0 to
            // 63 makes it so.
            if (!script.empty()) {
                cinfo.scan_info = script.data();
                cinfo.num_scans = static_cast<int>(script.size());
            } else if (options.progressive) {
                jpeg_simple_progression(&cinfo);
            }
        },
        [&](std::vector<JSAMPLE>& row, int) {
            if (options.noise) {
                for (auto& sample : row) sample = static_cast<JSAMPLE>(random() & 0xFF);
            } else {
                std::fill(row.begin(), row.end(), JSAMPLE{90});
            }
        });
}

// Distances are measured in units of the shorter side, the bar in fractions of width and height.
// At 200 by 100 the disc has its centre at (100, 42) and a radius of 30, the band lies between y
// 36 and 48, and the bar covers x 20 to 180 and y 80 to 90. The disc ends at 0.72 of the height at
// the lowest, so it never meets the bar.
std::array<std::uint8_t, 4> logoColourAt(double x, double y, int width, int height) {
    const double side = std::min(width, height);
    const double dx = (x - width / 2.0) / side;
    const double dy = (y - 0.42 * height) / side;
    const double radius = 0.3;
    const double distance = std::sqrt(dx * dx + dy * dy);
    if (distance < radius) return std::abs(dy) < 0.06 ? kLogoBand : kLogoDisc;
    if (y >= 0.8 * height && y < 0.9 * height && x >= 0.1 * width && x < 0.9 * width)
        return kLogoBar;
    return {0, 0, 0, 0};
}

namespace {

// The logo's pixel (x, y), its disc's edge smoothed over a pixel by its opacity.
std::array<std::uint8_t, 4> smoothLogoPixel(int x, int y, int width, int height) {
    std::array<std::uint8_t, 4> pixel = logoColourAt(x + 0.5, y + 0.5, width, height);
    const double side = std::min(width, height);
    const double dx = (x + 0.5 - width / 2.0) / side;
    const double dy = (y + 0.5 - 0.42 * height) / side;
    const double outside = (std::sqrt(dx * dx + dy * dy) - 0.3) * side;  // pixels past the edge
    // Within half a pixel of the edge, opacity falls in a straight line from 255 inside to 0
    // outside: a centre right on the edge gets 128, one a quarter of a pixel outside gets 64.
    // Where the band meets the edge, the disc's colour replaces its white.
    if (outside > -0.5 && outside < 0.5) {
        pixel = kLogoDisc;
        pixel[3] = static_cast<std::uint8_t>(std::lround(255 * (0.5 - outside)));
    }
    return pixel;
}

// A photograph-like picture: soft gradients under a fine grain.
std::array<std::uint8_t, 4> photoPixel(int x, int y, int width, int height, std::mt19937& random) {
    const double u = (x + 0.5) / width;
    const double v = (y + 0.5) / height;
    const auto channel = [&](double base) {
        // The grain runs from -15 to 15. With the bases below, samples stay between 15 and 225, so
        // the clamp matters only if those change.
        const double grain = static_cast<double>(random() % 31) - 15;
        return static_cast<std::uint8_t>(std::clamp(base + grain, 0.0, 255.0));
    };
    // Elements in braces are evaluated from left to right, so each pixel takes its three random
    // numbers in the order red, green, blue, and a given seed always yields the same picture.
    return {channel(120 + 90 * std::sin(3.1 * u + 1.3 * v)),
            channel(110 + 80 * std::cos(2.3 * v - 0.7 * u)), channel(90 + 70 * u * v), 255};
}

}  // namespace

std::string encodedLogoPNG(int width, int height, LogoPNG kind, bool interlaced) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the logo");
    }
    png_set_write_fn(png, &out, appendPNG, flushPNG);
    const int colorType = kind == LogoPNG::rgba      ? PNG_COLOR_TYPE_RGBA
                          : kind == LogoPNG::palette ? PNG_COLOR_TYPE_PALETTE
                                                     : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A colour's position here is its palette index. The transparent one has to be at 0: tRNS
    // lists opacities from index 0 on, and the entries it leaves out are opaque, so a single byte
    // is enough.
    const std::array<std::array<std::uint8_t, 4>, 4> colours = {
        std::array<std::uint8_t, 4>{0, 0, 0, 0}, kLogoDisc, kLogoBand, kLogoBar};
    if (kind == LogoPNG::palette) {
        png_color palette[4];
        for (int i = 0; i < 4; ++i) palette[i] = {colours[i][0], colours[i][1], colours[i][2]};
        png_set_PLTE(png, info, palette, 4);
        png_byte opacity[1] = {0};
        png_set_tRNS(png, info, opacity, 1, nullptr);
    }
    const std::size_t bytesPerPixel = kind == LogoPNG::rgba ? 4 : kind == LogoPNG::photo ? 3 : 1;
    std::vector<png_byte> pixels(static_cast<std::size_t>(width) * height * bytesPerPixel);
    // libpng gets the whole image as row pointers into `pixels`, which lets it pick out the pixels
    // of each Adam7 pass itself. Both vectors have to last until png_write_png returns.
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    std::mt19937 random(11);
    for (int y = 0; y < height; ++y) {
        png_bytep row = pixels.data() + static_cast<std::size_t>(y) * width * bytesPerPixel;
        rows[static_cast<std::size_t>(y)] = row;
        for (int x = 0; x < width; ++x, row += bytesPerPixel) {
            if (kind == LogoPNG::photo) {
                const auto p = photoPixel(x, y, width, height, random);
                std::copy_n(p.begin(), 3, row);
            } else if (kind == LogoPNG::rgba) {
                const auto p = smoothLogoPixel(x, y, width, height);
                std::copy_n(p.begin(), 4, row);
            } else {
                const auto p = logoColourAt(x + 0.5, y + 0.5, width, height);
                // logoColourAt returns only the four colours listed, so the search always succeeds
                // and gives an index from 0 to 3. The smoothed pixel would not do here, as its
                // partial opacities are not in the palette.
                row[0] = static_cast<png_byte>(std::find(colours.begin(), colours.end(), p) -
                                               colours.begin());
            }
        }
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string encodedLogoJPEG(int width, int height, bool progressive, bool photo) {
    std::mt19937 random(13);
    return compressedJPEG(
        width, height, 3, JCS_RGB,
        [&](jpeg_compress_struct& cinfo) {
            jpeg_set_quality(&cinfo, 90, TRUE);
            if (progressive) jpeg_simple_progression(&cinfo);
        },
        [&](std::vector<JSAMPLE>& row, int y) {
            for (int x = 0; x < width; ++x) {
                const auto p = photo ? photoPixel(x, y, width, height, random)
                                     : smoothLogoPixel(x, y, width, height);
                // The 127 rounds the division to the nearest value. The disc's red of 226 at
                // opacity 128 gives (28928 + 32385 + 127) / 255 = 240, and a fully transparent
                // pixel gives 255.
                for (int c = 0; c < 3; ++c)  // over white
                    row[static_cast<std::size_t>(x) * 3 + c] =
                        static_cast<JSAMPLE>((p[c] * p[3] + 255 * (255 - p[3]) + 127) / 255);
            }
        });
}

namespace {

// giflib takes a return value other than `length` for a failed write.
int appendGIF(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    return length;
}

void check(int result) {
    if (result != GIF_OK) throw std::runtime_error("giflib could not write the logo");
}

// A frame's graphic control extension: its delay and transparent colour 0.
void putFrameControl(GifFileType* gif) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = 10;
    control.TransparentColor = 0;
    GifByteType bytes[4];
    const std::size_t length = EGifGCBToExtension(&control, bytes);
    check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), bytes));
}

}  // namespace

std::string encodedLogoGIF(int width, int height, int frames, bool interlaced) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendGIF, &error);
    if (!gif) throw std::runtime_error("giflib could not start the logo");
    const GifColorType colours[4] = {{0, 0, 0},
                                     {kLogoDisc[0], kLogoDisc[1], kLogoDisc[2]},
                                     {kLogoBand[0], kLogoBand[1], kLogoBand[2]},
                                     {kLogoBar[0], kLogoBar[1], kLogoBar[2]}};
    // A GIF colour table has a power of two entries, and giflib makes no map of another size. The
    // map stays this function's to free.
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // The extensions need version 89a, and the version is written along with the screen
    // descriptor, so it has to be chosen before that call.
    EGifSetGifVersion(gif, true);
    check(EGifPutScreenDesc(gif, width, height, 8, 0, map));
    // Loop for ever.
    const GifByteType loop[3] = {1, 0, 0};
    check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
    check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"));
    check(EGifPutExtensionBlock(gif, 3, loop));
    check(EGifPutExtensionTrailer(gif));
    // The frame's lines in the order a GIF stores them.
    const auto lineOrder = [interlaced](int lines) {
        std::vector<int> order;
        if (!interlaced) {
            for (int y = 0; y < lines; ++y) order.push_back(y);
            return order;
        }
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < lines; y += step) order.push_back(y);
        return order;
    };
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (int frame = 0; frame < frames; ++frame) {
        putFrameControl(gif);
        // The first frame the whole logo; each later one the disc's box, in another colour.
        const int left = frame == 0 ? 0 : width / 4;
        const int top = frame == 0 ? 0 : height / 8;
        const int w = frame == 0 ? width : width / 2;
        const int h = frame == 0 ? height : height / 2;
        check(EGifPutImageDesc(gif, left, top, w, h, interlaced, nullptr));
        for (const int y : lineOrder(h)) {
            for (int x = 0; x < w; ++x) {
                // The point is taken in the whole logo's coordinates, frame offset included, so a
                // partial frame lines up with the picture under it.
                const auto p = logoColourAt(left + x + 0.5, top + y + 0.5, width, height);
                int index = p == kLogoDisc ? 1 : p == kLogoBand ? 2 : p == kLogoBar ? 3 : 0;
                // Only the disc changes, to the bar's colour; the band keeps its white.
                if (frame > 0 && index == 1) index = 3;
                line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(index);
            }
            check(EGifPutLine(gif, line.data(), w));
        }
    }
    GifFreeMapObject(map);
    // Closing writes the GIF's trailer, so `out` is complete only after this.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        throw std::runtime_error("giflib could not end the logo");
    return out;
}

// One DC scan, `dcBits` DC refinements and eleven AC scans add up to `scans`. For 15, `dcBits` is
// 3: the DC comes at 3 bits less, is refined 3 to 2, 2 to 1 and 1 to 0, and the AC scans follow.
// For 12, the DC comes whole in one scan. DC goes first because a progressive JPEG needs a
// component's DC scan before its AC scans.
std::vector<JPEGScan> everyCoefficientScans(int scans) {
    // The AC coefficients in a first scan at 10 bits less (the most an encoder takes) and ten
    // refinements; the DC coefficients in the scans left.
    const int dcBits = scans - 12;
    std::vector<JPEGScan> script{{-1, 0, 0, 0, dcBits}};
    // Each refinement adds exactly one bit: its Ah has to equal the Al of the scan before it over
    // the same coefficients.
    for (int bit = dcBits; bit > 0; --bit) script.push_back({-1, 0, 0, bit, bit - 1});
    script.push_back({0, 1, 63, 0, 10});
    for (int bit = 10; bit > 0; --bit) script.push_back({0, 1, 63, bit, bit - 1});
    return script;
}

// The script has 2 + bands * (1 + refinements) scans: 3 bands of 9 refinements make 32.
std::vector<JPEGScan> bandedScans(int bands, int refinements) {
    std::vector<JPEGScan> script{{-1, 0, 0, 0, 1}, {-1, 0, 0, 1, 0}};
    // Bands of the zig-zag order, short first (where most of the energy is).
    int start = 1;
    for (int band = 0; band < bands; ++band) {
        // Band lengths are 2, 4, 6 and so on, and the last band takes what is left up to 63: three
        // bands are 1 to 2, 3 to 6 and 7 to 63. Eight bands are the most that fit, the eighth
        // starting at 57; a ninth would start past 63.
        const int end = band + 1 == bands ? 63 : start + (band + 1) * 2 - 1;
        script.push_back({0, start, end, 0, refinements});
        for (int bit = refinements; bit > 0; --bit) script.push_back({0, start, end, bit, bit - 1});
        start = end + 1;
    }
    return script;
}

namespace {

using kestrova::platform::maximumImageFileBytes;

// A PNG of `width` × `height` RGBA pixels of `bitDepth` bits a sample, interlaced, every row of
// zeros behind the filter byte 4 (Paeth: the costliest to undo) but the last behind
// `lastRowFilter`, its pixel data behind as many empty deflate blocks with codes of their own as
// fill the file cap.
std::string pngAtTheCaps(std::uint32_t width, std::uint32_t height, int bitDepth,
                         char lastRowFilter) {
    const std::size_t raw = filteredRowBytes(width, height, bitDepth, 6, true);
    const std::size_t pixelBytes = 4 * static_cast<std::size_t>(bitDepth) / 8;
    std::string rows(raw, '\0');
    const std::size_t lastRow = 1 + pixelBytes * width;  // of the last pass, whole rows
    // Every row of every pass filtered: each starts where the last ended.
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::size_t at = 0;
    for (const auto& p : passes) {
        // Rounded up, so a partly filled step still counts: 20 pixels in the second pass give (20
        // - 4 + 7) / 8 = 2 columns, at x 4 and 12. The filter byte adds 1 to the row's length.
        const std::size_t across = (width - p[0] + p[2] - 1) / p[2];
        const std::size_t down = (height - p[1] + p[3] - 1) / p[3];
        for (std::size_t y = 0; y < down; ++y, at += 1 + pixelBytes * across) rows[at] = '\x04';
    }
    // The seventh pass takes every column, so its last row is a full-width one and its filter byte
    // lies `lastRow` bytes before the end.
    rows[raw - lastRow] = lastRowFilter;
    const auto png = [&](std::size_t blocks) {
        return pngOfZlib(width, height, bitDepth, 6, true, zlibOfRows(rows, blocks, true));
    };
    // Each block of codes of its own takes 92 bits; the chunks' own bytes take some of the room.
    std::size_t blocks = (maximumImageFileBytes - png(0).size()) * 8 / 92 / 4 * 4;
    std::string bytes = png(blocks);
    while (bytes.size() > maximumImageFileBytes) {
        // The 1 added takes off at least four blocks a turn, so the loop ends. An excess of 100
        // bytes gives (800 / 92 / 4 + 1) * 4 = 12 blocks, or 138 bytes.
        blocks -= ((bytes.size() - maximumImageFileBytes) * 8 / 92 / 4 + 1) * 4;
        bytes = png(blocks);
    }
    return bytes;
}

// The JPEG of the highest quality that fits the file cap.
std::string jpegAtTheCap(int width, int height, JPEGOptions options) {
    int low = 1;
    int high = 100;
    std::string best = encodedJPEG(width, height, (options.quality = 1, options));
    while (low < high) {
        // Rounding up matters: with 99 and 100 left, rounding down would try 99 again and again
        // without narrowing the range.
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
    // The end chunk is 12 bytes, with no data, and the checksum before it is 4, so `end` is where
    // the last pixel data chunk's data stops. The byte before it is the last of the zlib stream's
    // Adler-32.
    const std::size_t end = png.size() - 12 - 4;  // before the end chunk and this one's checksum
    png[end - 1] = static_cast<char>(~png[end - 1]);
    // A chunk's CRC covers its type and data but not its length, so it starts at the letters IDAT.
    // It is stored high byte first.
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

// Each scan spans coefficients 0 to 63 at full precision, so libjpeg writes a sequential JPEG, one
// scan to a component.
const std::vector<JPEGScan> kOneComponentScans = {
    {0, 0, 63, 0, 0}, {1, 0, 63, 0, 0}, {2, 0, 63, 0, 0}};

}  // namespace

// "2048x512" and the like.
std::string sizeName(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// The caps' pixels, as wide as they may be, and as a square.
struct CapsPixels {
    std::uint16_t width = static_cast<std::uint16_t>(kestrova::platform::maximumImageSide);
    std::uint16_t height = static_cast<std::uint16_t>(kestrova::platform::maximumImagePixels /
                                                      kestrova::platform::maximumImageSide);
    std::uint16_t square =
        static_cast<std::uint16_t>(std::lround(std::sqrt(kestrova::platform::maximumImagePixels)));
};

// The set is built at the first call, which is slow since the searches encode images many times
// over; later calls return the same object, valid for the rest of the program.
const NamedImages& costliestImagesUnderTheCaps() {
    using kestrova::platform::gifClearCodeSteps;
    using kestrova::platform::maximumGIFCodeSteps;
    using kestrova::platform::maximumJPEGScans;
    static const NamedImages images = [] {
        const CapsPixels caps;
        const std::uint16_t width = caps.width;
        const std::uint16_t height = caps.height;
        const std::string wide = sizeName(width, height);
        // A 16-bit PNG of as many bytes as stored as the caps allow: half the pixels.
        const std::string half = sizeName(width / 2u, height);
        const std::string square = sizeName(caps.square, caps.square);
        return NamedImages{
            {"PNG" + wide + "Adam7RGBA8bitPaethBehindCodedEmptyBlocks",
             pngAtTheCaps(width, height, 8, '\x04')},
            {"PNG" + half + "Adam7RGBA16bitPaethBehindCodedEmptyBlocks",
             pngAtTheCaps(width / 2u, height, 16, '\x04')},
            {"JPEG" + wide + "GreyIn32DenseScans",
             jpegAtTheCap(width, height, {1, 100, true, 1, bandedScans(3, 9)})},
            {"JPEG" + square + "GreyIn32PassesOverEveryBlock",
             progressiveJPEG(caps.square, caps.square, maximumJPEGScans)},
            {"JPEG" + square + "ColourIn32PassesOverEveryBlock",
             progressiveColourJPEG(caps.square, caps.square, maximumJPEGScans)},
            {"JPEG" + wide + "ColourProgressiveNoise",
             jpegAtTheCap(width, height, {3, 100, true, 1, {}, true})},
            {"JPEG" + wide + "ColourBaselineNoise",
             jpegAtTheCap(width, height, {3, 100, true, 1, {}})},
            {"JPEG" + wide + "CMYKProgressiveNoise",
             jpegAtTheCap(width, height, {4, 100, true, 1, {}, true})},
            {"JPEG" + wide + "ColourSequentialOneComponentScans",
             jpegAtTheCap(width, height, {3, 100, true, 1, kOneComponentScans})},
            {"GIF" + wide + "LongCodesAtTheWorkBound",
             gifOfLongCodes(width, height, maximumGIFCodeSteps - 8192)},
            {"GIF64x64ClearCodesAtTheWorkBound",
             gifOfOnePixelCodes(64, 64, 1u << 30,
                                (maximumGIFCodeSteps - 3 * 64 * 64) / gifClearCodeSteps)},
        };
    }();
    return images;
}

// The first call also builds the other set if that has not been made yet.
const NamedImages& costliestImagesUnderTheCapsWithAFaultAtTheirEnd() {
    static const NamedImages images = [] {
        const CapsPixels caps;
        const std::string wide = sizeName(caps.width, caps.height);
        NamedImages faulty = {
            {"PNG" + wide + "Adam7RGBA8bitPaethBehindCodedEmptyBlocksBadLastFilter",
             pngAtTheCaps(caps.width, caps.height, 8, '\x09')},
            {"PNG" + wide + "Adam7RGBA8bitPaethBehindCodedEmptyBlocksBadAdler32",
             withPixelDataChecksumWrong(pngAtTheCaps(caps.width, caps.height, 8, '\x04'))},
        };
        // Entries are chosen by how their names begin, so a renamed JPEG or GIF would drop out of
        // this set. The PNGs match neither test, as their faults are put in above.
        for (const auto& [what, bytes] : costliestImagesUnderTheCaps()) {
            if (what.rfind("JPEG", 0) == 0) {
                faulty.push_back({what + "DamagedAtItsEnd", withLastScanDamaged(bytes)});
            } else if (what.rfind("GIF", 0) == 0) {
                // The 8 bytes cut off include the GIF's trailer.
                faulty.push_back({what + "CutShort", bytes.substr(0, bytes.size() - 8)});
            }
        }
        return faulty;
    }();
    return images;
}

}  // namespace test_support
