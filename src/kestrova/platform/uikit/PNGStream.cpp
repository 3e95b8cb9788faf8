// A PNG's chunks and its pixel data checked before libpng draws a row: the whole file is in memory,
// so a file cut short or with a bad checksum is found by walking its chunks, and pixel data that
// does not inflate to exactly its rows, or costs the inflater far more than its rows, by inflating
// it once without keeping the rows. Either is refused before a row's memory is taken.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "kestrova/platform/uikit/ImageCodecs.h"
#include "kestrova/platform/uikit/ImageDecoder.h"

namespace kestrova::platform::codecs {

namespace {

std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool typeIs(const unsigned char* type, const char* name) {
    return type[0] == name[0] && type[1] == name[1] && type[2] == name[2] && type[3] == name[3];
}

struct PNGLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    bool interlaced = false;
    std::size_t end = 0;             // just past the end chunk
    std::size_t pixelDataBytes = 0;  // in all its pixel data chunks
};

// The chunks from the signature to the end chunk, each whole and, when critical (the pixels, the
// palette, the header, the end), with its checksum right; none when the file stops before its
// end chunk. libpng only warns about an ancillary chunk's bad checksum, and so it is let pass.
std::optional<PNGLayout> walkChunks(const unsigned char* bytes, std::size_t size) {
    PNGLayout layout;
    std::size_t at = 8;
    while (size >= at && size - at >= 12) {
        const std::uint32_t length = bigEndian32(bytes + at);
        if (length > 0x7FFFFFFFu || length > size - at - 12) return std::nullopt;
        const unsigned char* type = bytes + at + 4;
        const bool critical = (type[0] & 0x20) == 0;
        if (critical && crc32(0, type, length + 4) != bigEndian32(type + 4 + length))
            return std::nullopt;
        if (typeIs(type, "IHDR") && length == 13) {
            layout.width = bigEndian32(type + 4);
            layout.height = bigEndian32(type + 8);
            layout.bitDepth = type[12];
            layout.colorType = type[13];
            layout.interlaced = type[16] == 1;
        }
        if (typeIs(type, "IDAT")) layout.pixelDataBytes += length;
        at += 12 + std::size_t{length};
        if (typeIs(type, "IEND")) {
            layout.end = at;
            return layout;
        }
    }
    return std::nullopt;
}

// The bytes of the filtered rows (a filter byte in front of each), of every pass when interlaced.
std::size_t filteredBytes(const PNGLayout& layout) {
    const std::size_t samples = layout.colorType == 2   ? 3
                                : layout.colorType == 4 ? 2
                                : layout.colorType == 6 ? 4
                                                        : 1;
    const std::size_t bitsPerPixel = samples * static_cast<std::size_t>(layout.bitDepth);
    const auto rows = [&](std::size_t across, std::size_t down) {
        return across == 0 || down == 0 ? 0 : down * (1 + (across * bitsPerPixel + 7) / 8);
    };
    if (!layout.interlaced) return rows(layout.width, layout.height);
    // Adam7: each pass's first column and row, and its steps.
    const std::size_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::size_t total = 0;
    for (const auto& p : passes) {
        const std::size_t across =
            layout.width > p[0] ? (layout.width - p[0] + p[2] - 1) / p[2] : 0;
        const std::size_t down =
            layout.height > p[1] ? (layout.height - p[1] + p[3] - 1) / p[3] : 0;
        total += rows(across, down);
    }
    return total;
}

voidpf allocateForZlib(voidpf, uInt items, uInt size) {
    if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
    return decodeAllocate(std::size_t{items} * size);
}

void releaseForZlib(voidpf, voidpf block) {
    decodeRelease(block);
}

// Inflates the pixel data chunk by chunk into a scratch block, a deflate block at a time, counting
// the blocks by kind as they start: a block with codes of its own makes the inflater build two
// tables (about 0.6 µs, whatever its few bytes), a stored or fixed-code one costs next to nothing
// to start. Each kind may only run so far ahead of the rows inflated so far. Once the bytes left
// could not hold more blocks of either kind than it may still have and a tail allowance (a block
// takes at least ten bits; one with codes of its own at least 64, as its literal code must be
// complete), the rest is left to libpng, which checks it as it draws: an image of few blocks, as
// an encoder writes, is inflated twice only in small part, and the tail costs libpng at most about
// 10 ms of blocks with codes of their own.
class PixelData {
public:
    enum class Verdict { refused, readOn, enough };

    PixelData(std::size_t expected, std::size_t compressed)
        : expected_(expected), compressed_(compressed) {
        stream_.zalloc = allocateForZlib;
        stream_.zfree = releaseForZlib;
        started_ = inflateInit(&stream_) == Z_OK;
        scratch_ = static_cast<Bytef*>(decodeAllocate(kScratch));
    }
    ~PixelData() {
        if (started_) inflateEnd(&stream_);
        decodeRelease(scratch_);
    }
    PixelData(const PixelData&) = delete;
    PixelData& operator=(const PixelData&) = delete;

    // Refused at a fault in the stream, more than its rows, blocks past what its rows allow, or
    // bytes after its end; enough once the rest cannot hold too many blocks.
    Verdict feed(const unsigned char* bytes, std::uint32_t length) {
        const Verdict verdict = read(bytes, length);
        if (verdict == Verdict::readOn && restIsBounded()) return Verdict::enough;
        return verdict;
    }

    // Whether the data ended, as its rows did.
    bool complete() const { return ended_ && inflated_ == expected_; }

private:
    static constexpr uInt kScratch = 32 * 1024;
    static constexpr std::size_t kCodedTail = 16384;
    static constexpr std::size_t kPlainTail = 65536;

    Verdict read(const unsigned char* bytes, std::uint32_t length) {
        if (!started_ || !scratch_) return Verdict::refused;
        if (length == 0) return Verdict::readOn;
        if (ended_) return Verdict::refused;
        if (pendingBits_ >= 0) {
            if (!countBlock(pendingValue_ | std::uint32_t{bytes[0]} << pendingBits_))
                return Verdict::refused;
            pendingBits_ = -1;
        }
        stream_.next_in = const_cast<Bytef*>(bytes);
        stream_.avail_in = length;
        while (true) {
            stream_.next_out = scratch_;
            stream_.avail_out = kScratch;
            const int result = inflate(&stream_, Z_BLOCK);
            inflated_ += kScratch - stream_.avail_out;
            if (inflated_ > expected_) return Verdict::refused;
            if (result == Z_STREAM_END) {
                ended_ = true;
                return stream_.avail_in == 0 ? Verdict::readOn : Verdict::refused;
            }
            if (result != Z_OK && result != Z_BUF_ERROR) return Verdict::refused;
            // At the start of a block that is not the last one's end: its kind, from its first
            // three bits (those left in the last byte taken, then the next byte).
            const int bits = stream_.data_type & 7;
            if ((stream_.data_type & 128) != 0 && (stream_.data_type & 64) == 0) {
                const std::uint32_t left = bits == 0 ? 0 : stream_.next_in[-1] >> (8 - bits);
                if (bits >= 3) {
                    if (!countBlock(left)) return Verdict::refused;
                } else if (stream_.avail_in > 0) {
                    if (!countBlock(left | std::uint32_t{stream_.next_in[0]} << bits))
                        return Verdict::refused;
                } else {
                    pendingBits_ = bits;
                    pendingValue_ = left;
                }
            }
            if (stream_.avail_in == 0 && stream_.avail_out != 0) return Verdict::readOn;
            if (result == Z_BUF_ERROR) return Verdict::refused;  // no progress, input and room left
            if (restIsBounded()) return Verdict::enough;
        }
    }

    bool restIsBounded() const {
        if (ended_) return false;
        const std::size_t rest = compressed_ - std::min<std::size_t>(compressed_, stream_.total_in);
        return plainBlocks_ + rest * 8 / 10 <=
                   kPlainTail + pngPlainBlockAllowance + inflated_ / pngBytesPerPlainBlock &&
               codedBlocks_ + rest / 8 <=
                   kCodedTail + pngCodedBlockAllowance + inflated_ / pngBytesPerCodedBlock;
    }

    bool countBlock(std::uint32_t header) {
        if (((header >> 1) & 3) == 2) {
            ++codedBlocks_;
            return codedBlocks_ <= pngCodedBlockAllowance + inflated_ / pngBytesPerCodedBlock;
        }
        ++plainBlocks_;
        return plainBlocks_ <= pngPlainBlockAllowance + inflated_ / pngBytesPerPlainBlock;
    }

    z_stream stream_{};
    bool started_ = false;
    Bytef* scratch_ = nullptr;
    std::size_t expected_;
    std::size_t compressed_;
    std::size_t inflated_ = 0;
    std::size_t codedBlocks_ = 0;
    std::size_t plainBlocks_ = 0;
    bool ended_ = false;
    int pendingBits_ = -1;
    std::uint32_t pendingValue_ = 0;
};

}  // namespace

bool pngStreamAdmitted(const DecodeRequest& request) {
    const std::optional<PNGLayout> layout = walkChunks(request.bytes, request.size);
    if (!layout || layout->width != request.width || layout->height != request.height) return false;
    PixelData data(filteredBytes(*layout), layout->pixelDataBytes);
    for (std::size_t at = 8; at < layout->end;) {
        const std::uint32_t length = bigEndian32(request.bytes + at);
        if (typeIs(request.bytes + at + 4, "IDAT")) {
            switch (data.feed(request.bytes + at + 8, length)) {
                case PixelData::Verdict::refused:
                    return false;
                case PixelData::Verdict::enough:
                    return true;
                case PixelData::Verdict::readOn:
                    break;
            }
        }
        at += 12 + std::size_t{length};
    }
    return data.complete();
}

}  // namespace kestrova::platform::codecs
