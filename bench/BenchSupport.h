#pragma once
// What the benchmark programs share: interleaved repetitions, the median of each benchmark, the
// ratios printed against their goals, the machine's load, and the peak resident memory.

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// benchmark::Initialize with repetitions interleaved in random order unless asked otherwise, so
// that a change in the machine's load during the run falls on both sides of each pair alike.
// False when an argument is not understood.
bool initializeInterleaved(int& argc, char**& argv);

// Keeps the median real time of each benchmark (or its single time) while printing as usual,
// keyed by the name and argument alone ("Checkout/StartToPaymentScreen/10").
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    std::optional<double> time(const std::string& name) const;

private:
    std::map<std::string, double> medians_;
    std::map<std::string, double> singles_;
};

// Prints "label  ratio  (goal <= g: met|missed)"; the ratio alone without a goal; n/a without a
// ratio. Returns whether the goal was met.
bool printGoal(const std::string& label, std::optional<double> ratio, std::optional<double> goal);

// "load average 1.00 0.80 0.50 on 8 processors".
std::string machineLoad();

// How much faster a cost grows at the top of a range than at its bottom: the time per added item
// from `mid` to `high` over that from `low` to `mid`; 1 for linear growth. None when a time is
// missing or the bottom part did not grow.
std::optional<double> growthRatio(std::optional<double> low, std::optional<double> mid,
                                  std::optional<double> high, double lowCount, double midCount,
                                  double highCount);

// The peak resident memory (VmHWM) and the resident memory now (VmRSS), in KiB; -1 when unknown.
long peakResidentKiB();
long residentKiB();
// Sets the peak back to the resident memory now, so that the next peak is that of what follows.
bool resetPeakResident();

}  // namespace bench
