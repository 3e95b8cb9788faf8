#include "gateway-sim/CommandLine.h"

#include <cctype>

namespace gateway_sim {

namespace {

// The option as the user wrote it, without a value given after "=".
std::string written(const char* word) {
    const std::string text = word;
    return text.substr(0, text.find('='));
}

}  // namespace

std::optional<std::string> readCommandLine(int argc, char** argv,
                                           const std::vector<option>& options,
                                           const std::function<void(int, const char*)>& take) {
    std::vector<option> table = options;
    table.push_back(option{nullptr, 0, nullptr, 0});
    // "+": stop at the first word that is not an option (it is refused below); ":": a missing value
    // is told apart from an unknown option.
    std::string shortOptions = "+:";
    for (const option& o : options) {
        if (o.val > 0 && o.val < 128 && std::isalpha(o.val)) {
            shortOptions += static_cast<char>(o.val);
            if (o.has_arg == required_argument) shortOptions += ':';
        }
    }
    optind = 0;  // glibc: start afresh
    opterr = 0;  // the messages are ours
    for (;;) {
        const int c = getopt_long(argc, argv, shortOptions.c_str(), table.data(), nullptr);
        if (c == -1) break;
        if (c == '?') {
            const std::string what =
                optopt ? std::string("-") + static_cast<char>(optopt) : written(argv[optind - 1]);
            return "unknown option '" + what + "'";
        }
        if (c == ':') {
            const std::string word = written(argv[optind - 1]);
            const std::string what =
                word.rfind("--", 0) == 0 ? word : std::string("-") + static_cast<char>(optopt);
            return "option '" + what + "' needs a value";
        }
        take(c, optarg);
    }
    if (optind < argc) return std::string("unexpected argument '") + argv[optind] + "'";
    return std::nullopt;
}

std::string commandLineFault(const std::string& program, const std::string& fault) {
    return program + ": " + fault + "\nTry '" + program + " --help' for more information.\n";
}

}  // namespace gateway_sim
