#pragma once
// Records the keyboard's will-show / will-hide notifications posted while it lives.

#include <memory>
#include <optional>
#include <vector>

#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/uikit/Geometry.h"

namespace kestrova::platform::automation {

class KeyboardLog {
public:
    struct Entry {
        bool show = false;  // will-show, else will-hide
        std::optional<CGRect> endFrame;
    };
    KeyboardLog();
    const std::vector<Entry>& entries() const { return entries_; }
    int shows() const;
    int hides() const;
    void clear() { entries_.clear(); }

private:
    std::vector<Entry> entries_;
    std::shared_ptr<NotificationObserverToken> showToken_;
    std::shared_ptr<NotificationObserverToken> hideToken_;
};

}  // namespace kestrova::platform::automation
