#pragma once
// The command line of the project's programs (the simulator and the demonstration host), read with
// getopt_long so that both answer alike: long options with their value as the next word or after
// "=", unique abbreviations, and one message for anything else.

#include <getopt.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gateway_sim {

// Reads argv against `options` (getopt_long's table without its closing entry; an option with a
// letter as its `val` also has that short form), calling `take(val, value)` for each option in
// order (`value` is null for an option without one). Returns the fault, such as "unknown option
// '--bogus'", "option '--store-id' needs a value" or "unexpected argument 'x'", or none.
// `take` may throw to refuse a value; the caller catches it.
std::optional<std::string> readCommandLine(int argc, char** argv,
                                           const std::vector<option>& options,
                                           const std::function<void(int, const char*)>& take);

// The two lines a program prints for a fault on its command line, on `stderr`:
// "<program>: <fault>" and a pointer to "<program> --help".
std::string commandLineFault(const std::string& program, const std::string& fault);

}  // namespace gateway_sim
