#pragma once
// The field's own decoders behind `decodeImage` (ImageDecoder.h): libpng, libjpeg(-turbo) and
// giflib, each run by one plain function over the bytes. libpng and libjpeg report a failure by
// jumping out of their callers' frames (longjmp), so those functions hold nothing with a
// destructor: every block they take goes through the tracked allocation below and is given back
// on every way out.

#include <cstddef>
#include <cstdint>

namespace kestrova::platform::codecs {

// What one decode is given: the bytes, the size its header declared (the decode must find the
// same), the size it is held at and where (RGBA, zeroed), and the memory it may hold besides.
struct DecodeRequest {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t outWidth = 0;
    std::uint32_t outHeight = 0;
    unsigned char* out = nullptr;
    std::size_t memoryLimit = 0;
};

// Each decodes the whole image (its first frame for a GIF) row by row, reducing the rows to the
// size it is held at as they come (ImageScaler.h); true when every pixel was there and nothing was
// refused on the way.
bool decodePNG(const DecodeRequest& request);
bool decodeJPEG(const DecodeRequest& request);
bool decodeGIF(const DecodeRequest& request);

// The memory of the decode under way on this thread: every block is counted against the limit
// the decode was given, and past it none is handed out (nullptr).
void beginDecodeMemory(std::size_t limit);
void endDecodeMemory();
void* decodeAllocate(std::size_t size);
void decodeRelease(void* block);
// Counts memory a decoder takes through its own allocator (libjpeg's pools) as held, or gives it
// back (negative); false, counting nothing, when it would take the decode past its limit.
bool countDecodeBytes(std::size_t bytes);
void uncountDecodeBytes(std::size_t bytes);
// The most the decode held at once (kept after it ends, until the next begins).
std::size_t decodePeakBytes();
// What the decode still holds now (after it ended: what it never gave back).
std::size_t decodeHeldBytes();

}  // namespace kestrova::platform::codecs
