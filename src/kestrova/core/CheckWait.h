#pragma once
// What the customer reads while the payment's result is checked: the loader, and under it what
// the wait is for and the most it may still take ("Checking the result of your payment… Up to
// 42 seconds left."), counted down each second on the main run loop's clock; once the session's
// time ran out during it, that first. Up from its making to its end. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kestrova/core/QelLoader.h"

namespace kestrova {

class CheckWait {
public:
    // The check ends by `endsBy` on the main run loop's clock, whatever the gateway does.
    explicit CheckWait(double endsBy, bool sessionTimeOver);
    ~CheckWait();
    CheckWait(const CheckWait&) = delete;
    CheckWait& operator=(const CheckWait&) = delete;

    void sessionTimeOver();
    // The sentence for `secondsLeft`, in the active language.
    static std::string sentence(double secondsLeft, bool sessionTimeOver);

private:
    void show();

    double endsBy_;
    bool sessionTimeOver_;
    std::shared_ptr<QelLoader::Hold> hold_;
    std::optional<std::uint64_t> tick_;
};

}  // namespace kestrova
