#pragma once
// The gateway simulator program's command line: its options, what they set, its --help text, and
// the file that keeps its registration key across restarts. Apart from main() so that tests read
// the same command line the program does.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "gateway-sim/Simulator.h"

namespace gateway_sim {

struct ProgramOptions {
    SimulatorConfig config{};
    bool help = false;
    // The file that holds the registration key ("" for registration-key in the state folder:
    // `config.stateDirectory`, or the default state folder when none was given).
    std::string registrationKeyFile{};
    // Answers to script: a path and the HTTP error status it answers with.
    std::vector<std::pair<std::string, int>> httpErrors{};
};

// Reads the command line; throws std::invalid_argument with the fault ("unknown option ...",
// "not a port number: ...", "not a transaction status: ...").
ProgramOptions readProgramOptions(int argc, char** argv);

// The --help text.
void programUsage(std::ostream& out);

// The default state folder: gateway-sim in $XDG_DATA_HOME, else in ~/.local/share.
std::string defaultStateDirectory();

// The key in `path`, made (random, readable by its owner only, its folder made as needed) when
// the file does not exist yet. Throws std::runtime_error saying why when it cannot be read or made,
// or when it is no key to trust: a symbolic link, anything but a regular file (a named pipe is
// never waited on), another user's file or one open to others than its owner, or a first line that
// is blank or weak (fewer than 16 characters besides spaces, or fewer than 8 different ones).
std::string readOrMakeRegistrationKey(const std::string& path);

// What the program keeps across restarts, made ready before it serves: the state folder
// (`config.stateDirectory`, the default one when empty) passes its guard (SimulatorConfig::
// stateDirectory) before anything is written in it, then `config.registrationKey` is read from, or
// made in, the key file (`registration-key` in the state folder, opened through the folder as
// checked, unless `registrationKeyFile` names another). Throws std::runtime_error saying why.
void prepareKeptState(ProgramOptions& options);

// The replies a program's --http-error options ask for, put in place on `simulator`.
void scriptHTTPErrors(Simulator& simulator, const std::vector<std::pair<std::string, int>>& errors);

}  // namespace gateway_sim
