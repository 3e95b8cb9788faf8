#pragma once
// The platform's keychain, reduced to generic-password items, one text per account: a view of the
// store writer (`StoreWriter.h`: the load, groups, sizes). Before the load, as a device's keychain
// before its first unlock, an add or update is refused (InteractionNotAllowed); a value over
// `StoreWriter::kValueLimit` is refused (WriteFailed) and the account's older item removed.

#include <optional>
#include <string>

namespace kestrova::platform {

class Keychain {
public:
    enum class Status { Success, ItemNotFound, DuplicateItem, WriteFailed, InteractionNotAllowed };

    static Keychain& shared();

    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

    std::optional<std::string> read(const std::string& account);
    // DuplicateItem when the account already has an item.
    Status add(const std::string& account, const std::string& value);
    // ItemNotFound when the account has no item.
    Status update(const std::string& account, const std::string& value);
    // Success also when the account had no item (or, before the load, may have none).
    Status remove(const std::string& account);

    // Test hook: while set, every change is refused with WriteFailed; nothing is touched.
    void setWritesFailForTesting(bool fail);

private:
    Keychain() = default;
};

}  // namespace kestrova::platform
