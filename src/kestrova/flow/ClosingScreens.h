#pragma once
// Closing all of the library's screens without a result (the host is not called): the one path
// of the close button, the session time-out and its alert.

#include <functional>

namespace kestrova {

// Dismisses the library's navigation controller (animated), with whatever it presents, and runs
// `completion` when that is done (at the next turn of the main queue when there is nothing to
// close).
void closeLibraryScreensWithoutResult(std::function<void()> completion = {});

}  // namespace kestrova
