#pragma once
// The work of decoding a GIF's first frame, counted before it is decoded. Reading a code costs a
// step, drawing it a step for each link of the chain of earlier codes it names (giflib stops
// drawing once the frame is full), and a clear code, which makes the decoder empty its whole code
// table (4,096 entries, about 40 times a pixel's work), many: clear codes draw nothing, so their
// number is bounded by the file's size alone (64 KiB of them cost the decoder 60 ms). Reading the
// codes alone costs little, so they are walked here first, the way the decoder reads them (the
// same blocks, extensions and code table), and what they would cost the decoder is added up.

#include <cstddef>

#include "kestrova/platform/foundation/Data.h"

namespace kestrova::platform {

// The steps a clear code counts for. An encoder clears when its table is full (every 4,000 codes
// or so), or, writing pixels uncompressed, every 126 or 254 codes: well within three steps a pixel
// (ImageDecoder.h).
inline constexpr std::size_t gifClearCodeSteps = 64;

// The steps the decoder would take on the first frame's codes of GIF bytes: one for each code
// read, one for each link it walks to draw it and `gifClearCodeSteps` for each clear code. The
// walk stops as soon as they pass `stepBudget`, and where the decoder would refuse the bytes (cut
// short, a code it does not know): giflib refuses those itself, after as much work.
std::size_t gifCodeSteps(const Data& data, std::size_t stepBudget);

}  // namespace kestrova::platform
