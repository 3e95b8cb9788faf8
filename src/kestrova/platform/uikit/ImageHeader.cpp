/*
 * Reads an image's declared size, and the few facts its caps and memory estimate rest on, from the
 * encoded bytes without decoding a pixel. `readImageHeader` picks a reader by the file's
 * signature; that reader finds the format's header and fills an `ImageHeader`, or returns none.
 * The byte helpers check no bounds, so a reader must compare its offset with the data's size
 * before calling them.
 */
#include "kestrova/platform/uikit/ImageHeader.h"

#include <cstring>

namespace kestrova::platform {

namespace {

std::uint32_t byteAt(const Data& data, std::size_t at) {
    // Without the cast, a byte such as 0xFF would be sign-extended where `char` is signed.
    return static_cast<unsigned char>(data[at]);
}

std::uint32_t bigEndian16(const Data& data, std::size_t at) {
    return byteAt(data, at) << 8 | byteAt(data, at + 1);
}

std::uint32_t bigEndian32(const Data& data, std::size_t at) {
    return bigEndian16(data, at) << 16 | bigEndian16(data, at + 2);
}

bool startsWith(const Data& data, const char* signature, std::size_t length) {
    return data.size() >= length && data.compare(0, length, signature, length) == 0;
}

// The chunks before the image header may only be Apple's "CgBI", as the decoder allows.
std::optional<ImageHeader> readPNG(const Data& data) {
    // The first chunk follows the eight-byte signature.
    std::size_t at = 8;
    while (at + 8 <= data.size()) {
        const std::uint32_t length = bigEndian32(data, at);
        const std::string type = data.substr(at + 4, 4);
        if (type == "CgBI") {
            // The first test keeps the subtraction in the second from wrapping.
            if (at + 12 > data.size() || length > data.size() - at - 12) return std::nullopt;
            // A chunk is its data plus 12 bytes of length, type and checksum: a CgBI chunk with 4
            // bytes of data moves `at` from 8 to 24.
            at += 12 + length;
            continue;
        }
        if (type != "IHDR" || length != 13 || at + 8 + 13 > data.size()) return std::nullopt;
        ImageHeader header;
        header.format = ImageHeader::Format::png;
        header.width = bigEndian32(data, at + 8);
        header.height = bigEndian32(data, at + 12);
        header.bitDepth = static_cast<int>(byteAt(data, at + 16));
        header.colorType = static_cast<int>(byteAt(data, at + 17));
        const std::uint32_t interlace = byteAt(data, at + 20);
        const int depth = header.bitDepth;
        const int color = header.colorType;
        const bool depthKnown = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        const bool colorKnown = color == 0 || color == 2 || color == 3 || color == 4 || color == 6;
        // Palette indices have at most 8 bits, so a palette with 16-bit samples is refused.
        if (!depthKnown || !colorKnown || (color == 3 && depth == 16) || interlace > 1)
            return std::nullopt;
        header.interlaced = interlace == 1;
        return header;
    }
    return std::nullopt;
}

// Walks the marker segments from the start of the image to its frame header, as a decoder does:
// each segment carries its length, and fill bytes (0xFF) or stray bytes between segments are
// skipped.
std::optional<ImageHeader> readJPEG(const Data& data) {
    // Past the two bytes that open the image; the signature's third byte, 0xFF, already begins the
    // first marker.
    std::size_t at = 2;
    while (true) {
        while (at < data.size() && byteAt(data, at) != 0xFF) ++at;
        while (at < data.size() && byteAt(data, at) == 0xFF) ++at;
        if (at >= data.size()) return std::nullopt;
        // Leaves `at` on the segment's two-byte length, which the offsets below count from.
        const std::uint32_t marker = byteAt(data, at++);
        // Other frame kinds, such as 0xC3 or 0xC9, are stepped over like any segment, so a file
        // with only those yields none once its scan marker is reached.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (at + 8 > data.size()) return std::nullopt;
            ImageHeader header;
            header.format = ImageHeader::Format::jpeg;
            header.progressive = marker == 0xC2;
            const std::uint32_t precision = byteAt(data, at + 2);
            header.height = bigEndian16(data, at + 3);
            header.width = bigEndian16(data, at + 5);
            const std::uint32_t count = byteAt(data, at + 7);
            if (precision != 8 || (count != 1 && count != 3 && count != 4)) return std::nullopt;
            if (at + 8 + 3 * count > data.size()) return std::nullopt;
            for (std::uint32_t i = 0; i < count; ++i) {
                // Each component takes three bytes, the second holding both sampling factors: 0x21
                // means 2 across and 1 down.
                const std::uint32_t factors = byteAt(data, at + 8 + 3 * i + 1);
                const ImageHeader::Sampling sampling{static_cast<int>(factors >> 4),
                                                     static_cast<int>(factors & 15)};
                if (sampling.horizontal < 1 || sampling.horizontal > 4 || sampling.vertical < 1 ||
                    sampling.vertical > 4)
                    return std::nullopt;
                header.components.push_back(sampling);
            }
            // Every scan begins with this pair of bytes; entropy-coded data never holds it (a
            // 0xFF there is followed by 0x00), so counting the pairs never counts too few.
            for (std::size_t i = 0; i + 1 < data.size(); ++i) {
                // The search leaves out the last byte, so `i + 1` is always readable. It covers
                // the whole file, so a thumbnail embedded in a segment can raise the count.
                const void* found = std::memchr(data.data() + i, 0xFF, data.size() - i - 1);
                if (!found) break;
                i = static_cast<std::size_t>(static_cast<const char*>(found) - data.data());
                if (byteAt(data, i + 1) == 0xDA) ++header.scans;
            }
            return header;
        }
        // Markers without a segment, and the end or a scan before any frame: no image to read.
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x01 ||
            (marker >= 0xD0 && marker <= 0xD7))
            return std::nullopt;
        if (at + 2 > data.size()) return std::nullopt;
        const std::uint32_t length = bigEndian16(data, at);
        if (length < 2) return std::nullopt;
        // The length includes its own two bytes, so this lands just past the segment. If that is
        // beyond the data, the next pass returns none.
        at += length;
    }
}

std::optional<ImageHeader> readGIF(const Data& data) {
    if (data.size() < 10) return std::nullopt;
    ImageHeader header;
    header.format = ImageHeader::Format::gif;
    // GIF stores its numbers low byte first: 0x2C 0x01 is 300. These are the sides of the whole
    // screen, not of the first frame.
    header.width = byteAt(data, 6) | byteAt(data, 7) << 8;
    header.height = byteAt(data, 8) | byteAt(data, 9) << 8;
    return header;
}

}  // namespace

std::string ImageHeader::formatName() const {
    switch (format) {
        case Format::png:
            return "png";
        case Format::jpeg:
            return "jpeg";
        case Format::gif:
            return "gif";
    }
    return {};
}

std::optional<ImageHeader> readImageHeader(const Data& data) {
    std::optional<ImageHeader> header;
    if (startsWith(data, "\x89PNG\r\n\x1a\n", 8)) {
        header = readPNG(data);
    } else if (startsWith(data, "\xFF\xD8\xFF", 3)) {
        header = readJPEG(data);
    } else if (startsWith(data, "GIF87a", 6) || startsWith(data, "GIF89a", 6)) {
        header = readGIF(data);
    }
    // Later steps divide by these sides. A JPEG may declare height 0 and give the real one after
    // its first scan; it is refused here too.
    if (header && (header->width == 0 || header->height == 0)) return std::nullopt;
    return header;
}

}  // namespace kestrova::platform
