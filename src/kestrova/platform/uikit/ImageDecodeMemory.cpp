/*
 * Keeps one count per thread of the bytes a decode holds, and refuses whatever would take it past
 * its limit. `beginDecodeMemory` resets the count, allocations and plain counts add to it, and
 * releases subtract. Ending a decode only zeroes the limit, so the peak and what is still held can
 * be read afterwards. A block must be released on the thread that took it.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kestrova/platform/uikit/ImageCodecs.h"

namespace kestrova::platform::codecs {

namespace {

struct DecodeMemory {
    std::size_t limit = 0;
    std::size_t live = 0;
    std::size_t peak = 0;
};
thread_local DecodeMemory memory;

// Each block carries its size in front, so that a release knows what it gives back.
constexpr std::size_t kPrefix = alignof(std::max_align_t);

}  // namespace

void beginDecodeMemory(std::size_t limit) {
    memory = DecodeMemory{limit, 0, 0};
}

void endDecodeMemory() {
    memory.limit = 0;
}

bool countDecodeBytes(std::size_t bytes) {
    // Written as a subtraction so that no sum can wrap: with limit 100 and 70 live, 30 bytes pass
    // and 31 fail.
    if (bytes > memory.limit || memory.live > memory.limit - bytes) return false;
    memory.live += bytes;
    memory.peak = std::max(memory.peak, memory.live);
    return true;
}

void uncountDecodeBytes(std::size_t bytes) {
    memory.live -= std::min(bytes, memory.live);
}

void* decodeAllocate(std::size_t size) {
    // The prefix itself is not counted.
    if (size > SIZE_MAX - kPrefix || !countDecodeBytes(size)) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kPrefix));
    if (!block) {
        uncountDecodeBytes(size);
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    // A whole `max_align_t` alignment past malloc's pointer, so the caller's block stays aligned
    // for any ordinary type.
    return block + kPrefix;
}

void decodeRelease(void* pointer) {
    if (!pointer) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kPrefix;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    uncountDecodeBytes(size);
    std::free(block);
}

std::size_t decodePeakBytes() {
    return memory.peak;
}

std::size_t decodeHeldBytes() {
    return memory.live;
}

}  // namespace kestrova::platform::codecs
