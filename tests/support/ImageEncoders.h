#pragma once
// Images written by the field's own encoders (libpng, libjpeg, giflib), for the decoder's tests and
// benchmarks: plain ones, logos as services ship them, and JPEGs in a scan script of the caller's
// choice, their pixels noise so that every coefficient of every block is coded. No test framework
// here.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// An RGB PNG of one colour, as an encoder writes it.
std::string encodedPNG(int width, int height);

struct JPEGScan {
    int component;  // -1: every component (a DC scan); otherwise the one component of the scan
    int Ss, Se, Ah, Al;
};

struct JPEGOptions {
    int components = 3;  // 1 grey, 3 colour or 4 CMYK
    int quality = 90;
    bool noise = false;           // random pixels (every coefficient coded) or one colour
    int lumaSampling = 1;         // 2: colour at half the resolution each way
    std::vector<JPEGScan> scans;  // none: baseline, or the encoder's own progressive script
    bool progressive = false;     // with no scans given: the encoder's own progressive script
};

std::string encodedJPEG(int width, int height, const JPEGOptions& options = {});

// Logos as services ship them, written by the usual encoders at their usual settings (libpng's
// adaptive filters and default compression, libjpeg at quality 90, giflib): a brand-coloured disc
// crossed by a white band, over a dark bar, on transparency (on white in a JPEG); its sides in
// proportion to the image's shorter side, so a wide logo keeps its disc round.
enum class LogoPNG {
    rgba,     // 8-bit RGBA, the disc's edge smoothed by its opacity
    palette,  // a palette of four colours, the first of them transparent (tRNS)
    photo,    // 8-bit RGB, a photograph-like picture: gradients and grain
};
std::string encodedLogoPNG(int width, int height, LogoPNG kind, bool interlaced = false);
// With `photo`, the photograph-like picture in place of the logo.
std::string encodedLogoJPEG(int width, int height, bool progressive, bool photo = false);
// An animated GIF: `frames` frames (the first the whole logo, each later one a part of it redrawn
// in another colour, as optimisers write them), looping (the NETSCAPE2.0 extension), its
// transparent colour given by each frame's graphic control extension.
std::string encodedLogoGIF(int width, int height, int frames, bool interlaced = false);
// What the logo holds at a point of a width × height logo (pixel centres at half pixels): RGBA,
// straight alpha; transparent where nothing is drawn.
std::array<std::uint8_t, 4> logoColourAt(double x, double y, int width, int height);
// The disc's colour, the band's and the bar's.
inline constexpr std::array<std::uint8_t, 4> kLogoDisc{226, 19, 110, 255};
inline constexpr std::array<std::uint8_t, 4> kLogoBand{255, 255, 255, 255};
inline constexpr std::array<std::uint8_t, 4> kLogoBar{31, 58, 147, 255};

// Scan scripts for a grey progressive JPEG. Every AC coefficient in a first scan and ten
// refinements, after the DC coefficients in the rest: `scans` in all (12 to 22).
std::vector<JPEGScan> everyCoefficientScans(int scans);
// The DC in two scans, then the AC coefficients in `bands` bands, each in a first scan at
// `refinements` bits of precision less and that many refinements.
std::vector<JPEGScan> bandedScans(int bands, int refinements);

// The costliest images the decoder's caps take (ImageDecoder.h), each at the caps: the most work
// per byte (empty deflate blocks whose codes the inflater builds for each; every coefficient of a
// JPEG coded in its scans) and per pixel (16-bit RGBA rows, interlaced and all of them filtered;
// as many scans as taken, each a pass over every block; a GIF's code work at its bound). Each with
// what it is. Made once.
using NamedImages = std::vector<std::pair<std::string, std::string>>;
const NamedImages& costliestImagesUnderTheCaps();
// The same images each with a fault at its end, found only when the decoder has done all the work
// before it: a PNG whose last row has a filter byte no PNG has or whose pixel data's checksum
// (Adler-32) is wrong, a JPEG whose last scan's data is damaged, a GIF cut short.
const NamedImages& costliestImagesUnderTheCapsWithAFaultAtTheirEnd();

}  // namespace test_support
