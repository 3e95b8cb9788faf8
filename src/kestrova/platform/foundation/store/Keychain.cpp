/*
 * Turns each keychain operation into one on the keychain part of the shared `StoreWriter`, which
 * holds the items. Reads take the value directly. Add, update and remove pass a rule to `decide`,
 * which runs it on the current item and brings out two separate results: the status for the caller
 * and a `Decision` for the writer. An empty `Decision` leaves the item as it is, one made with
 * `std::in_place` alone removes it, and one with a value stores that value.
 */
#include "kestrova/platform/foundation/store/Keychain.h"

#include <atomic>
#include <functional>

#include "kestrova/platform/foundation/store/StoreWriter.h"

namespace kestrova::platform {

namespace {
using Decision = StoreWriter::Decision;

std::atomic<bool> writesFail{false};

// Each call decides on the item as the writer holds it, under the writer's lock: two threads
// adding one account never both succeed.
Keychain::Status decide(
    const std::string& account,
    const std::function<Decision(const std::string* item, Keychain::Status& status)>& rule) {
    // Stays Success unless the rule writes another status, as when `remove` finds no item.
    Keychain::Status status = Keychain::Status::Success;
    StoreWriter::shared().change(StoreKind::keychain, account, [&](const StoreValue* stored) {
        // A stored value that is not text gives null here, so the rules take it as no item.
        const std::string* item = stored ? std::get_if<std::string>(stored) : nullptr;
        return rule(item, status);
    });
    return status;
}

bool fits(const std::string& account, const std::string& value) {
    return StoreWriter::shared().fits(StoreKind::keychain, account, value);
}
}  // namespace

Keychain& Keychain::shared() {
    static Keychain keychain;
    return keychain;
}

std::optional<std::string> Keychain::read(const std::string& account) {
    auto value = StoreWriter::shared().value(StoreKind::keychain, account);
    const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

void Keychain::preload() {
    (void)read({});
}

Keychain::Status Keychain::add(const std::string& account, const std::string& value) {
    return decide(account, [&](const std::string* item, Status& status) -> Decision {
        // The duplicate test comes first: an account that has an item gives DuplicateItem even
        // when the value is too large.
        status = item                                  ? Status::DuplicateItem
                 : writesFail || !fits(account, value) ? Status::WriteFailed
                                                       : Status::Success;
        return status == Status::Success ? Decision(std::in_place, value) : Decision();
    });
}

Keychain::Status Keychain::update(const std::string& account, const std::string& value) {
    return decide(account, [&](const std::string* item, Status& status) -> Decision {
        if (!item) {
            status = Status::ItemNotFound;
            return {};
        }
        if (writesFail) {
            status = Status::WriteFailed;
            return {};
        }
        // A value too large to store is refused: the account's older item goes too (it is not
        // what the caller meant any more).
        if (!fits(account, value)) {
            status = Status::WriteFailed;
            return Decision(std::in_place);
        }
        // An equal value is not written again, and the status is still Success.
        return *item == value ? Decision() : Decision(std::in_place, value);
    });
}

Keychain::Status Keychain::remove(const std::string& account) {
    return decide(account, [&](const std::string* item, Status& status) -> Decision {
        // Tested before `writesFail`, so removing an absent item succeeds even while the hook is
        // set.
        if (!item) return {};
        if (writesFail) {
            status = Status::WriteFailed;
            return {};
        }
        return Decision(std::in_place);
    });
}

void Keychain::setWritesFailForTesting(bool fail) {
    writesFail.store(fail);
}

}  // namespace kestrova::platform
