// Another program holding the stores' database, for the tests of what the library does when it
// meets one: it opens the database, runs the statements it is given (which take SQLite's locks,
// as a process in the middle of a transaction holds them), says so by writing one byte to the
// descriptor it is given, then holds them until it is killed, stopped first when told to.
//
//   database-holder <database> <statements> <ready descriptor> <milliseconds | stop | forever>
//
// A program of its own rather than a fork of the test: a forked child that opens SQLite can find a
// lock of SQLite's taken for good by a thread of the test (the store writer's) at the fork.
// Exit status 0 after holding for the milliseconds; 1 when the database or the statements failed.

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <database> <statements> <ready fd> <ms|stop|forever>\n",
                     argv[0]);
        return 2;
    }
    sqlite3* db = nullptr;
    char* error = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, argv[2], nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "database-holder: %s\n", error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        sqlite3_close(db);
        return 1;
    }
    const int ready = std::atoi(argv[3]);
    if (::write(ready, "x", 1) != 1) return 1;
    ::close(ready);
    if (std::strcmp(argv[4], "stop") == 0) ::raise(SIGSTOP);  // as under a debugger
    if (std::strcmp(argv[4], "stop") == 0 || std::strcmp(argv[4], "forever") == 0) {
        for (;;) ::pause();  // the locks go with the process when it is killed
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[4])));
    sqlite3_close(db);  // the locks go with it (a leak checker would fail the exit otherwise)
    return 0;
}
