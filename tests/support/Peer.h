#pragma once
// A test that needs a second process starts its own test program again, running one other test.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace test_support {

// Starts the program `argv[0]` with `argv` and the environment `envp` (both ending in nullptr);
// its standard output and error go to the file `output`, made anew. Returns the child's process
// id, or -1 when it could not be started.
pid_t spawnWritingTo(char* const argv[], char* const envp[], const std::string& output);

// Starts this test program again running only `filter`, with `environment` ("NAME=value") added
// to this process's; its standard output and error go to the file `output` ("/dev/null" drops
// them). Returns the child's process id, or -1 when it could not be started.
pid_t spawnPeer(const std::string& filter, const std::vector<std::string>& environment,
                const std::string& output);

// Another program that opens the stores' database at `database`, runs `sql` (taking its locks),
// then holds them for `hold` ("250" milliseconds), or until it is killed ("forever"), stopped
// first as under a debugger ("stop"). Returns its process id once the locks are held, or -1 when
// it could not take them. A program of its own, not a fork: a forked child that opens SQLite can
// find SQLite's locks taken for good by a thread of this process at the fork.
pid_t holdDatabase(const std::string& database, const std::string& sql, const std::string& hold);

// Waits up to `limit` for the child process `child` (spawned or forked); true when it exited with
// status 0. A child still running then is killed (and reaped).
bool exitsCleanlyWithin(pid_t child, std::chrono::seconds limit);

}  // namespace test_support
