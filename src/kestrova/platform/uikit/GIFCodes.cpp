#include "kestrova/platform/uikit/GIFCodes.h"

#include <array>
#include <cstdint>

namespace kestrova::platform {

namespace {

// The bytes as the decoder reads them: past the end a read gives 0 and a skip stops at the end,
// and either marks the bytes as cut short.
struct Reader {
    const Data& data;
    std::size_t at = 0;
    bool ranOut = false;

    std::uint32_t byte() {
        if (at >= data.size()) {
            ranOut = true;
            return 0;
        }
        return static_cast<unsigned char>(data[at++]);
    }
    std::uint32_t littleEndian16() {
        const std::uint32_t low = byte();
        return low | byte() << 8;
    }
    void skip(std::size_t count) {
        if (count > data.size() - at) {
            at = data.size();
            ranOut = true;
            return;
        }
        at += count;
    }
    // The data sub-blocks up to the empty one that ends them.
    void skipBlocks() {
        for (std::uint32_t length = byte(); length != 0 && !ranOut; length = byte()) skip(length);
    }
};

// The screen's header and its colour table, then the extensions before the first frame, read as
// the decoder reads them (a graphic control extension of another length than 4 is left without
// its blocks, as the decoder leaves it); the frame's descriptor and colour table. False when the
// decoder would refuse the bytes or they end first.
bool readUpToFirstFrame(Reader& in) {
    in.skip(6);  // the signature, read by the header already
    const std::uint32_t screenWidth = in.littleEndian16();
    const std::uint32_t screenHeight = in.littleEndian16();
    const std::uint32_t flags = in.byte();
    in.skip(2);  // background colour and aspect ratio
    if (flags & 0x80) in.skip(3 * (2u << (flags & 7)));
    while (!in.ranOut) {
        const std::uint32_t tag = in.byte();
        if (tag == 0x2C) {
            const std::uint32_t x = in.littleEndian16();
            const std::uint32_t y = in.littleEndian16();
            const std::uint32_t width = in.littleEndian16();
            const std::uint32_t height = in.littleEndian16();
            if (x + width > screenWidth || y + height > screenHeight) return false;
            const std::uint32_t frameFlags = in.byte();
            if (frameFlags & 0x80) {
                in.skip(3 * (2u << (frameFlags & 7)));
            } else if (!(flags & 0x80)) {
                return false;  // no colour table at all
            }
            return !in.ranOut;
        }
        if (tag != 0x21) return false;  // the end before any frame, or an unknown block
        if (in.byte() == 0xF9) {
            const std::uint32_t length = in.byte();
            if (length != 4) {
                in.skip(length);
                continue;
            }
            in.skip(4);
        }
        in.skipBlocks();
    }
    return false;
}

}  // namespace

std::size_t gifCodeSteps(const Data& data, std::size_t stepBudget) {
    std::size_t steps = 0;
    Reader in{data};
    if (!readUpToFirstFrame(in)) return steps;

    const std::uint32_t minimumSize = in.byte();
    if (minimumSize > 12 || in.ranOut) return steps;
    const std::int32_t clear = 1 << minimumSize;
    // The length of each code's chain: the pixels it draws and the links the decoder walks for it.
    // A code only ever extends one made before it, so a length holds while its code is in use.
    std::array<std::uint32_t, 8192> length{};
    for (std::int32_t code = 0; code < clear; ++code) length[static_cast<std::size_t>(code)] = 1;

    std::int32_t codeSize = static_cast<std::int32_t>(minimumSize) + 1;
    std::int32_t mask = (1 << codeSize) - 1;
    std::int32_t available = clear + 2;
    std::int32_t previous = -1;
    bool first = true;
    std::int32_t bits = 0;
    std::int32_t validBits = 0;
    std::uint32_t blockLeft = 0;
    bool ended = false;
    while (!ended) {
        if (validBits < codeSize) {
            if (blockLeft == 0) {
                blockLeft = in.byte();
                if (in.ranOut) return steps;
                if (blockLeft == 0) break;  // the last block: the frame ends without an end code
            }
            --blockLeft;
            bits |= static_cast<std::int32_t>(in.byte()) << validBits;
            validBits += 8;
            if (in.ranOut) return steps;
            continue;
        }
        const std::int32_t code = bits & mask;
        bits >>= codeSize;
        validBits -= codeSize;
        ++steps;  // reading the code, whatever it is
        if (code == clear) {
            steps += gifClearCodeSteps - 1;
            codeSize = static_cast<std::int32_t>(minimumSize) + 1;
            mask = (1 << codeSize) - 1;
            available = clear + 2;
            previous = -1;
            first = false;
        } else if (code == clear + 1) {
            ended = true;
        } else if (code <= available && !first) {
            if (previous >= 0) {
                if (available >= 8192) return steps;  // the decoder's table overflows
                length[static_cast<std::size_t>(available++)] =
                    length[static_cast<std::size_t>(previous)] + 1;
            } else if (code == available) {
                return steps;
            }
            const std::uint32_t links = length[static_cast<std::size_t>(code)];
            steps += links;
            if ((available & mask) == 0 && available <= 0x0FFF) {
                ++codeSize;
                mask = (1 << codeSize) - 1;
            }
            previous = code;
        } else {
            return steps;  // a code the decoder refuses
        }
        if (steps > stepBudget) return steps;
    }
    return steps;
}

}  // namespace kestrova::platform
