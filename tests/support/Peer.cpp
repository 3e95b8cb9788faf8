/*
 * Starts child processes for tests and waits for them to end. One kind is this same test binary
 * run again with a filter, its output sent to a file; the other is a helper program that holds a
 * database and reports through a pipe once it is ready. Both starters return a pid, or -1 on
 * failure, and the caller passes that pid once to the waiting function, which reaps the child.
 */
#include "support/Peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>

extern char** environ;

namespace test_support {

pid_t spawnWritingTo(char* const argv[], char* const envp[], const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Standard error joins standard output, so this must follow the open that puts the file on
    // descriptor 1.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

pid_t spawnPeer(const std::string& filter, const std::vector<std::string>& environment,
                const std::string& output) {
    // The caller's variables go first, so a lookup that takes the first match prefers them to
    // inherited ones.
    std::vector<std::string> variables = environment;
    for (char** e = environ; *e; ++e) {
        // The peer runs the tests its filter names, whichever shard of the binary spawned it.
        const std::string_view variable(*e);
        if (variable.rfind("GTEST_TOTAL_SHARDS=", 0) == 0 ||
            variable.rfind("GTEST_SHARD_INDEX=", 0) == 0 ||
            variable.rfind("GTEST_SHARD_STATUS_FILE=", 0) == 0)
            continue;
        variables.emplace_back(*e);
    }
    // Pointers are taken only once the list is complete, since growing it could move the strings.
    std::vector<char*> envp;
    for (auto& v : variables) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filterArgument = "--gtest_filter=" + filter;
    char* argv[] = {program.data(), filterArgument.data(), nullptr};
    return spawnWritingTo(argv, envp.data(), output);
}

pid_t holdDatabase(const std::string& database, const std::string& sql, const std::string& hold) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
    // The write end becomes the holder's descriptor 3 (dup2 leaves it open across the exec).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    std::string program = KESTROVA_DATABASE_HOLDER, path = database, statements = sql,
                descriptor = "3", howLong = hold;
    char* argv[] = {program.data(), path.data(), statements.data(), descriptor.data(),
                    howLong.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    // The holder says when it holds the locks; it ends (closing the pipe) if it cannot.
    pollfd waiting{ready[0], POLLIN, 0};
    char byte = 0;
    // If the holder exits early, its write end closes: poll wakes, but read returns 0 rather than
    // 1, so this is false without waiting the full 30 seconds.
    const bool held = pid > 0 && ::poll(&waiting, 1, 30'000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // A limit of zero skips the polling loop, so the child is killed and reaped at once.
    if (!held && pid > 0) (void)exitsCleanlyWithin(pid, std::chrono::seconds(0));
    return held ? pid : -1;
}

bool exitsCleanlyWithin(pid_t child, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t got = ::waitpid(child, &status, WNOHANG);
        if (got == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
}

}  // namespace test_support
