#include "support/ImageFixtures.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace test_support {

namespace {

Bytes be16(std::uint32_t v) {
    return Bytes{static_cast<char>(v >> 8), static_cast<char>(v)};
}

Bytes be32(std::uint32_t v) {
    return be16(v >> 16) + be16(v & 0xFFFF);
}

// A PNG chunk, with its checksum over its type and body.
Bytes chunk(const char* type, const Bytes& body) {
    const Bytes typed = type + body;
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return be32(static_cast<std::uint32_t>(body.size())) + typed +
           be32(static_cast<std::uint32_t>(crc));
}

// The zlib checksum (Adler-32) of `bytes` zero bytes.
std::uint32_t zerosChecksum(std::size_t bytes) {
    static const Bytes zeros(1u << 16, '\0');
    uLong sum = adler32(0, nullptr, 0);
    for (std::size_t left = bytes; left > 0;) {
        const std::size_t part = std::min(left, zeros.size());
        sum = adler32(sum, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(part));
        left -= part;
    }
    return static_cast<std::uint32_t>(sum);
}

int samplesOf(int colorType) {
    switch (colorType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

// Bytes of the filtered rows of a width × height image (a filter byte in front of each row).
std::size_t rowBytes(std::size_t width, std::size_t height, int bitDepth, int colorType) {
    if (width == 0 || height == 0) return 0;
    const std::size_t bits = width * static_cast<std::size_t>(samplesOf(colorType) * bitDepth);
    return height * (1 + (bits + 7) / 8);
}

// Writes bits for a JPEG's entropy-coded data: most significant first, a 0xFF byte followed by a
// stuffed zero.
struct JPEGBits {
    Bytes out;
    std::uint32_t pending = 0;
    int count = 0;
    void put(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            pending = pending << 1 | ((value >> i) & 1);
            if (++count == 8) flushByte();
        }
    }
    void flushByte() {
        out.push_back(static_cast<char>(pending));
        if ((pending & 0xFF) == 0xFF) out.push_back('\0');
        pending = 0;
        count = 0;
    }
    // Ends a scan's data, padded with one bits as the format asks.
    Bytes finish() {
        while (count != 0) put(1, 1);
        Bytes done;
        done.swap(out);
        return done;
    }
};

// Writes a zlib stream's deflate data (RFC 1951): values least significant bit first, Huffman
// codes most significant bit first.
struct DeflateBits {
    Bytes out{"\x78\x01", 2};
    std::uint32_t bits = 0;
    int count = 0;
    void put(std::uint32_t value, int n) {
        bits |= value << count;
        for (count += n; count >= 8; count -= 8, bits >>= 8)
            out.push_back(static_cast<char>(bits & 0xff));
    }
    void code(std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) put((value >> i) & 1, 1);
    }
    // An empty block (not the last) with codes of its own: 92 bits. The code of code lengths gives
    // 18 (a run of zeros) one bit and 0 and 1 two; the literal code has the end of block alone (one
    // bit), the distance code nothing. An inflater builds both tables for each block.
    void emptyDynamicBlock() {
        static const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
        put(4, 3);   // not the last, codes of its own
        put(0, 5);   // 257 literal and length codes
        put(0, 5);   // 1 distance code
        put(14, 4);  // 18 code length codes
        for (const int symbol : order)
            put(symbol == 18 ? 1 : (symbol == 0 || symbol == 1) ? 2 : 0, 3);
        code(0, 1);  // 138 zeros
        put(127, 7);
        code(0, 1);  // 118 zeros: the 256 literals
        put(107, 7);
        code(3, 2);  // the end of block: length 1
        code(2, 2);  // the distance: none
        code(0, 1);  // the end of this block
    }
    // The stream: its last bits padded to a byte, then the checksum of what it inflates to.
    Bytes finish(std::uint32_t adler) {
        if (count > 0) out.push_back(static_cast<char>(bits & 0xff));
        return out + be32(adler);
    }
};

}  // namespace

Bytes zerosStream(std::size_t bytes, std::size_t emptyBlocks, bool dynamicBlocks) {
    DeflateBits stream;
    // Empty blocks of fixed codes: ten bits each (not the last, fixed codes, end of block); or
    // empty blocks of codes of their own.
    for (std::size_t i = 0; i < emptyBlocks; ++i) {
        if (dynamicBlocks) {
            stream.emptyDynamicBlock();
        } else {
            stream.put(2, 10);
        }
    }
    stream.put(1, 1);  // the last block
    stream.put(1, 2);  // fixed codes
    std::size_t done = 0;
    if (bytes > 0) {
        stream.code(0x30, 8);  // a literal 0
        done = 1;
    }
    for (; bytes - done >= 258; done += 258) {
        stream.code(0xC5, 8);  // length 258
        stream.code(0, 5);     // distance 1
    }
    for (; done < bytes; ++done) stream.code(0x30, 8);
    stream.code(0, 7);  // end of block
    return stream.finish(zerosChecksum(bytes));
}

Bytes runsStream(const Bytes& filteredRows, std::size_t leadingBlocks, std::size_t bytesPerBlock) {
    DeflateBits stream;
    // A literal byte in fixed codes: 0 to 143 take 8 bits from 0x30, 144 to 255 9 bits from 0x190.
    auto literal = [&](unsigned char byte) {
        if (byte < 144) {
            stream.code(0x30 + byte, 8);
        } else {
            stream.code(0x190 + byte - 144, 9);
        }
    };
    for (std::size_t i = 0; i < leadingBlocks; ++i) stream.emptyDynamicBlock();
    stream.put(0, 1);  // not the last
    stream.put(1, 2);  // fixed codes
    std::size_t sinceBlock = 0;
    for (std::size_t at = 0; at < filteredRows.size();) {
        const auto byte = static_cast<unsigned char>(filteredRows[at]);
        std::size_t run = 1;
        while (at + run < filteredRows.size() &&
               static_cast<unsigned char>(filteredRows[at + run]) == byte)
            ++run;
        literal(byte);
        std::size_t left = run - 1;
        for (; left >= 258; left -= 258) {
            stream.code(0xC5, 8);  // length 258
            stream.code(0, 5);     // distance 1
            sinceBlock += 258;
            if (bytesPerBlock != 0 && sinceBlock >= bytesPerBlock) {
                stream.code(0, 7);  // the end of this block
                stream.emptyDynamicBlock();
                stream.put(0, 1);
                stream.put(1, 2);
                sinceBlock = 0;
            }
        }
        for (; left > 0; --left) literal(byte);
        at += run;
    }
    stream.code(0, 7);  // the end of the last block of rows
    stream.put(1, 1);   // the last block: empty, of fixed codes
    stream.put(1, 2);
    stream.code(0, 7);
    const auto sum =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(filteredRows.data()),
                static_cast<uInt>(filteredRows.size()));
    return stream.finish(static_cast<std::uint32_t>(sum));
}

Bytes pngDeclaring(std::uint32_t width, std::uint32_t height, const Bytes& zlib) {
    const Bytes header = be32(width) + be32(height) + Bytes("\x08\x06\x00\x00\x00", 5);
    return Bytes("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) +
           chunk("IEND", "");
}

std::size_t filteredRowBytes(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                             bool interlaced) {
    if (!interlaced) return rowBytes(width, height, bitDepth, colorType);
    // Adam7: each pass's first column and row, and its steps.
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::size_t raw = 0;
    for (const auto& p : passes) {
        const std::size_t across =
            width > static_cast<std::uint32_t>(p[0]) ? (width - p[0] + p[2] - 1) / p[2] : 0;
        const std::size_t down =
            height > static_cast<std::uint32_t>(p[1]) ? (height - p[1] + p[3] - 1) / p[3] : 0;
        raw += rowBytes(across, down, bitDepth, colorType);
    }
    return raw;
}

Bytes pngOfZlib(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                bool interlaced, const Bytes& zlib) {
    Bytes header = be32(width) + be32(height);
    header += {static_cast<char>(bitDepth), static_cast<char>(colorType), 0, 0,
               static_cast<char>(interlaced ? 1 : 0)};
    Bytes png = Bytes("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header);
    if (colorType == 3) png += chunk("PLTE", Bytes("\x20\x40\x80", 3));
    // The pixel data in chunks of 64 KiB, as encoders split it (libpng refuses one chunk of far
    // more than the image's rows).
    for (std::size_t at = 0; at < zlib.size(); at += 65536)
        png += chunk("IDAT", zlib.substr(at, 65536));
    return png + chunk("IEND", "");
}

Bytes zeroPNG(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
              bool interlaced, std::size_t emptyBlocks, bool dynamicBlocks) {
    const std::size_t raw = filteredRowBytes(width, height, bitDepth, colorType, interlaced);
    return pngOfZlib(width, height, bitDepth, colorType, interlaced,
                     zerosStream(raw, emptyBlocks, dynamicBlocks));
}

Bytes zlibOfRows(const Bytes& filteredRows, std::size_t emptyBlocks, bool dynamicBlocks) {
    const std::size_t blocks = (emptyBlocks + 3) / 4 * 4;
    const std::size_t blockBytes = blocks * (dynamicBlocks ? 92 : 10) / 8;
    Bytes zlib = zerosStream(0, blocks, dynamicBlocks).substr(0, 2 + blockBytes);
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    Bytes deflated(deflateBound(&stream, static_cast<uLong>(filteredRows.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(filteredRows.data()));
    stream.avail_in = static_cast<uInt>(filteredRows.size());
    stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
    stream.avail_out = static_cast<uInt>(deflated.size());
    deflate(&stream, Z_FINISH);
    deflated.resize(stream.total_out);
    deflateEnd(&stream);
    const auto sum =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(filteredRows.data()),
                static_cast<uInt>(filteredRows.size()));
    return zlib + deflated + be32(static_cast<std::uint32_t>(sum));
}

Bytes zeroPNGOfSize(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                    bool interlaced, std::size_t fileBytes, bool dynamicBlocks) {
    const std::size_t plain = zeroPNG(width, height, bitDepth, colorType, interlaced).size();
    const std::size_t blockBits = dynamicBlocks ? 92 : 10;
    // Each 64 KiB of pixel data takes a chunk's 12 bytes.
    const std::size_t extra = fileBytes > plain ? fileBytes - plain : 0;
    const std::size_t chunks = 12 * (extra / 65536 + 1);
    const std::size_t blocks = extra > chunks ? (extra - chunks) * 8 / blockBits : 0;
    return zeroPNG(width, height, bitDepth, colorType, interlaced, blocks, dynamicBlocks);
}

Bytes pngOfRows(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                const Bytes& filteredRows, const Bytes& chunksAfterPixels) {
    Bytes header = be32(width) + be32(height);
    header += {static_cast<char>(bitDepth), static_cast<char>(colorType), 0, 0, 0};
    uLongf size = compressBound(static_cast<uLong>(filteredRows.size()));
    Bytes zlib(size, '\0');
    compress2(reinterpret_cast<Bytef*>(zlib.data()), &size,
              reinterpret_cast<const Bytef*>(filteredRows.data()),
              static_cast<uLong>(filteredRows.size()), 6);
    zlib.resize(size);
    Bytes png = Bytes("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header);
    if (colorType == 3) png += chunk("PLTE", Bytes("\x20\x40\x80", 3));
    return png + chunk("IDAT", zlib) + chunksAfterPixels + chunk("IEND", "");
}

Bytes pngChunk(const char* type, const Bytes& body) {
    return chunk(type, body);
}

Bytes withScanRepeated(const Bytes& jpeg) {
    const std::size_t scan = jpeg.rfind("\xFF\xDA", Bytes::npos, 2);
    const std::size_t end = jpeg.rfind("\xFF\xD9", Bytes::npos, 2);
    if (scan == Bytes::npos || end == Bytes::npos || end < scan) return jpeg;
    return jpeg.substr(0, end) + jpeg.substr(scan, end - scan) + jpeg.substr(end);
}

Bytes progressiveJPEG(std::uint16_t width, std::uint16_t height, std::size_t scans) {
    Bytes jpeg("\xFF\xD8", 2);
    jpeg += Bytes("\xFF\xDB\x00\x43\x00", 5) + Bytes(64, '\x01');  // one quantisation table
    jpeg += Bytes("\xFF\xC2\x00\x0B\x08", 5) + be16(height) + be16(width) +
            Bytes("\x01\x01\x11\x00", 4);
    // DC table: the one symbol "no difference", coded as a single 0 bit.
    jpeg += Bytes("\xFF\xC4\x00\x14\x00\x01", 6) + Bytes(15, '\0') + Bytes(1, '\0');
    // AC table: the fifteen end-of-band runs (2^r blocks and more), four bits each, r as the code.
    jpeg += Bytes("\xFF\xC4\x00\x22\x10", 5) + Bytes(3, '\0') + Bytes(1, '\x0F') + Bytes(12, '\0');
    for (int r = 0; r < 15; ++r) jpeg.push_back(static_cast<char>(r << 4));

    const std::size_t blocks = ((width + 7u) / 8u) * ((height + 7u) / 8u);
    JPEGBits bits;
    if (scans > 0) {
        jpeg += Bytes("\xFF\xDA\x00\x08\x01\x01\x00\x00\x00\x00", 10);  // DC, first pass
        for (std::size_t i = 0; i < blocks; ++i) bits.put(0, 1);
        jpeg += bits.finish();
    }
    // Each later scan ends every block's band at once, in runs of up to 32,767 blocks.
    Bytes bands;
    for (std::size_t left = blocks; left > 0;) {
        int r = 0;
        while (r < 14 && (std::size_t{2} << r) <= left) ++r;
        const std::size_t covered = std::min(left, (std::size_t{2} << r) - 1);
        bits.put(static_cast<std::uint32_t>(r), 4);
        if (r > 0) bits.put(static_cast<std::uint32_t>(covered - (std::size_t{1} << r)), r);
        left -= covered;
    }
    bands = bits.finish();
    for (std::size_t scan = 1; scan < scans; ++scan) {
        // The first AC pass, then refinements of it: each refinement visits every coefficient.
        jpeg += Bytes("\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F", 9) +
                Bytes(1, scan == 1 ? '\x01' : '\x10');
        jpeg += bands;
    }
    return jpeg + Bytes("\xFF\xD9", 2);
}

Bytes progressiveColourJPEG(std::uint16_t width, std::uint16_t height, std::size_t scans) {
    Bytes jpeg("\xFF\xD8", 2);
    jpeg += Bytes("\xFF\xDB\x00\x43\x00", 5) + Bytes(64, '\x01');
    jpeg += Bytes("\xFF\xC2\x00\x11\x08", 5) + be16(height) + be16(width) +
            Bytes("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
    // DC table: the one symbol "no difference", coded as a single 0 bit.
    jpeg += Bytes("\xFF\xC4\x00\x14\x00\x01", 6) + Bytes(15, '\0') + Bytes(1, '\0');
    const std::size_t blocks = ((width + 7u) / 8u) * ((height + 7u) / 8u);
    // Every scan holds a bit for each block of the three components: "no difference" in the
    // first, a refinement bit of 0 in the others.
    const Bytes data((3 * blocks + 7) / 8, '\0');
    for (std::size_t scan = 0; scan < scans; ++scan) {
        jpeg += Bytes("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x00\x03\x00\x00\x00", 13) +
                Bytes(1, scan == 0 ? '\x01' : '\x10');
        jpeg += data;
    }
    return jpeg + Bytes("\xFF\xD9", 2);
}

Bytes jpegDeclaring(std::uint16_t width, std::uint16_t height) {
    Bytes frame("\xFF\xD8\xFF\xC0\x00\x11\x08", 7);
    frame += be16(height) + be16(width);
    frame += Bytes("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
    return frame + Bytes(64, '\0');
}

namespace {

// "GIF89a" and the logical screen's width and height, least significant byte first.
Bytes gifScreen(std::uint16_t width, std::uint16_t height) {
    Bytes gif("GIF89a", 6);
    gif += {static_cast<char>(width), static_cast<char>(width >> 8), static_cast<char>(height),
            static_cast<char>(height >> 8)};
    return gif;
}

// LZW codes packed least significant bit first, each `size` bits wide (the caller widens it as
// the decoder would).
struct GIFCodeWriter {
    Bytes bytes;
    int size = 3;
    std::uint32_t bits = 0;
    int count = 0;

    void put(int code) {
        bits |= static_cast<std::uint32_t>(code) << count;
        for (count += size; count >= 8; count -= 8, bits >>= 8)
            bytes.push_back(static_cast<char>(bits & 0xFF));
    }
    Bytes finish() {
        if (count > 0) bytes.push_back(static_cast<char>(bits & 0xFF));
        count = 0;
        return bytes;
    }
};

// A GIF of four colours (codes of 2 bits to start with) and one frame over the whole screen, whose
// LZW data is `codes`, cut into sub-blocks of 255 bytes at most.
Bytes fourColourGIF(std::uint16_t width, std::uint16_t height, const Bytes& codes) {
    Bytes gif = gifScreen(width, height);
    gif += Bytes("\x81\x00\x00", 3) + Bytes(12, '\x40');
    gif += Bytes(",\x00\x00\x00\x00", 5);
    gif += {static_cast<char>(width),
            static_cast<char>(width >> 8),
            static_cast<char>(height),
            static_cast<char>(height >> 8),
            '\0',
            '\x02'};
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        const std::size_t block = std::min<std::size_t>(255, codes.size() - at);
        gif.push_back(static_cast<char>(block));
        gif += codes.substr(at, block);
    }
    return gif + Bytes("\0;", 2);
}

}  // namespace

Bytes gifDeclaring(std::uint16_t width, std::uint16_t height) {
    Bytes gif = gifScreen(width, height);
    // Two colours; a 1 × 1 frame at the top left; its LZW data; the end.
    gif += Bytes("\x80\x00\x00\x00\x00\x00\xff\xff\xff", 9);
    gif += Bytes(",\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    gif += Bytes("\x02\x02\x44\x01\x00;", 6);
    return gif;
}

Bytes gifOfLongCodes(std::uint16_t width, std::uint16_t height, std::size_t steps) {
    // The codes, and the code table as the decoder keeps it.
    GIFCodeWriter codes;
    const int clear = 4;
    int available = clear + 2;
    int previous = -1;
    std::vector<std::size_t> length(8192, 1);
    auto draw = [&](int code) {  // as the decoder takes a code, its table and code size included
        codes.put(code);
        if (previous >= 0)
            length[static_cast<std::size_t>(available++)] =
                length[static_cast<std::size_t>(previous)] + 1;
        if ((available & ((1 << codes.size) - 1)) == 0 && available <= 0x0FFF) ++codes.size;
        previous = code;
        return length[static_cast<std::size_t>(code)];
    };
    std::size_t walked = 0;
    while (walked < steps) {
        codes.put(clear);
        codes.size = 3;
        available = clear + 2;
        previous = -1;
        walked += draw(0);
        // Each new code is the one about to be made: the chain so far and one pixel more.
        while (walked < steps && available < 4095) walked += draw(available);
        // The longest chain a code can name, until the table holds as many codes as it can.
        const int longest = available - 1;
        while (walked < steps && available < 8191) walked += draw(longest);
    }
    codes.put(clear + 1);
    return fourColourGIF(width, height, codes.finish());
}

Bytes gifOfOnePixelCodes(std::uint16_t width, std::uint16_t height, std::size_t clearEvery,
                         std::size_t leadingClears) {
    GIFCodeWriter codes;
    int available = 6;
    bool first = true;
    std::size_t since = 0;
    for (std::size_t i = 0; i <= leadingClears; ++i) codes.put(4);
    const std::size_t pixels = std::size_t{width} * height;
    for (std::size_t p = 0; p < pixels; ++p) {
        if (since == clearEvery || available >= 4095) {
            codes.put(4);
            codes.size = 3;
            available = 6;
            first = true;
            since = 0;
        }
        codes.put(static_cast<int>(p & 3));
        ++since;
        // Each code after the first since a clear adds an entry; the codes widen as it fills.
        if (!first && (++available & ((1 << codes.size) - 1)) == 0 && available <= 0x0FFF)
            ++codes.size;
        first = false;
    }
    codes.put(5);
    return fourColourGIF(width, height, codes.finish());
}

}  // namespace test_support
