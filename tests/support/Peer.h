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

// Waits up to `limit` for the child process `child` (spawned or forked); true when it exited with
// status 0. A child still running then is killed (and reaped).
bool exitsCleanlyWithin(pid_t child, std::chrono::seconds limit);

}  // namespace test_support
