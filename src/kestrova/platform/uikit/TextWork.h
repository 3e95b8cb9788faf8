#pragma once
// The counts behind `textWorkForTesting()` (UIKitTesting.h): one relaxed addition per HTML document
// read and per character measured.

#include <atomic>
#include <cstddef>

namespace kestrova::platform::text_work {

inline std::atomic<std::size_t> htmlBytesRead{0};
inline std::atomic<std::size_t> charactersMeasured{0};

}  // namespace kestrova::platform::text_work
