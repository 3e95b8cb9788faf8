/*
 * Prepares a benchmark run's arguments, remembers its times, and turns those times and the
 * kernel's figures into printed results. The reporter stores times as runs finish; lookups return
 * an optional, and a missing time passes through the ratio helpers until it prints as n/a. The
 * memory helpers read /proc/self, where the peak has to be reset before the measured work and read
 * after it.
 */
#include "BenchSupport.h"

#include <cstdio>
#include <fstream>
#include <thread>

namespace bench {

// On return argv points into a static vector, and the added flag into a static string, so both
// outlive the call. argc must be at least 1, since the flag goes in right after the program name.
bool initializeInterleaved(int& argc, char**& argv) {
    static std::vector<char*> args;
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.assign(argv, argv + argc);
    bool given = false;
    for (int i = 1; i < argc; ++i) {
        given |= std::string(argv[i]).rfind("--benchmark_enable_random_interleaving", 0) == 0;
    }
    if (!given) args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    argc = count;
    argv = args.data();
    return !benchmark::ReportUnrecognizedArguments(argc, argv);
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        // Built from its parts because the full run name also carries suffixes such as the
        // repetition count: function "F" with args "1000/1" gives "F/1000/1".
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
            medians_[name] = run.GetAdjustedRealTime();
        } else if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
            singles_[name] = run.GetAdjustedRealTime();
        }
    }
}

std::optional<double> RatioReporter::time(const std::string& name) const {
    if (auto it = medians_.find(name); it != medians_.end()) return it->second;
    if (auto it = singles_.find(name); it != singles_.end()) return it->second;
    return std::nullopt;
}

// False means only that a measured ratio missed its goal; without a ratio or a goal the result is
// true. The unrounded value is compared, so 1.3004 against 1.3 prints as 1.300 and is still
// missed.
bool printGoal(const std::string& label, std::optional<double> ratio, std::optional<double> goal) {
    if (!ratio) {
        std::printf("%-64s n/a (a time is missing, or the smaller sizes did not differ)\n",
                    label.c_str());
        return true;
    }
    if (!goal) {
        std::printf("%-64s %.3f\n", label.c_str(), *ratio);
        return true;
    }
    std::printf("%-64s %.3f  (goal <= %.2f: %s)\n", label.c_str(), *ratio, *goal,
                *ratio <= *goal ? "met" : "missed");
    return *ratio <= *goal;
}

std::string machineLoad() {
    std::string text = "load average";
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        double one = 0, five = 0, fifteen = 0;
        if (std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen) == 3) {
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, " %.2f %.2f %.2f", one, five, fifteen);
            text += buffer;
        } else {
            text += " unknown";
        }
        std::fclose(file);
    } else {
        text += " unknown";
    }
    return text + " on " + std::to_string(std::thread::hardware_concurrency()) + " processors";
}

std::optional<double> growthRatio(std::optional<double> low, std::optional<double> mid,
                                  std::optional<double> high, double lowCount, double midCount,
                                  double highCount) {
    if (!low || !mid || !high) return std::nullopt;
    const double bottom = (*mid - *low) / (midCount - lowCount);
    const double top = (*high - *mid) / (highCount - midCount);
    // The negated test refuses NaN as well as zero or negative growth. With counts 10, 1000, 10000
    // and times 5, 104, 1004, bottom is 99 / 990 = 0.1, top is 900 / 9000 = 0.1, and the ratio is
    // 1.
    if (!(bottom > 0)) return std::nullopt;
    return top / bottom;
}

namespace {
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        // stol skips the blanks after the colon and stops at the unit, so "VmRSS:   2048 kB" gives
        // 2048.
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    }
    return -1;
}
}  // namespace

long peakResidentKiB() {
    return statusKiB("VmHWM");
}

long residentKiB() {
    return statusKiB("VmRSS");
}

bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // Flushing hands the buffered digit to the kernel now, so a refused write, like a failed open,
    // comes back as false.
    return static_cast<bool>(clear.flush());
}

}  // namespace bench
