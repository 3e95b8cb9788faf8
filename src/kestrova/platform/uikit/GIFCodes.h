#pragma once
// The work of decoding a GIF's first frame, counted before it is decoded. The decoder draws each
// LZW code by walking the chain of earlier codes it extends (up to about 4,090 links), and goes on
// walking them once the frame is full: a few bytes of codes can cost billions of steps whatever the
// image's size. Reading the codes alone costs one step each, so they are walked here first, the
// way the decoder reads them (the same blocks, extensions and code table), and what they would
// cost the decoder is added up.

#include <cstddef>

#include "kestrova/platform/foundation/Data.h"

namespace kestrova::platform {

struct GIFCodeWork {
    // The frame's codes are all there (up to their end code or their last block) and draw every
    // one of its pixels; false for bytes cut short, a frame left part-drawn, or codes the decoder
    // refuses.
    bool complete = false;
    // One step for each code read and one for each link the decoder walks to draw it; the walk
    // stops as soon as they pass `stepBudget`.
    std::size_t steps = 0;
};

// Walks the first frame's codes of GIF bytes; stops as soon as the steps pass `stepBudget`.
GIFCodeWork walkGIFCodes(const Data& data, std::size_t stepBudget);

}  // namespace kestrova::platform
