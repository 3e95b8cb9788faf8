#pragma once
// The most memory that C++ allocations held at once while a piece of code ran, counted by this
// test binary's own operator new and delete (AllocationPeak.cpp). Only what the code allocates
// beyond what was live when it started counts.

#include <cstddef>
#include <functional>

namespace kestrova::testing {

// Runs `work` and returns the peak, in bytes, of the memory it held beyond what was already held.
std::size_t allocationPeakOf(const std::function<void()>& work);

}  // namespace kestrova::testing
