#pragma once
// The platform's keychain, reduced to what the library keeps there: generic-password items, one
// text per account name.
//
// Items are held by the store writer (`StoreWriter`) and live in the stores' database in the data
// directory (owner-only, behind the directory's guard); reads are answered from memory once the
// stores are loaded, and each change is committed off the calling thread. Before the load, as a
// device's keychain before its first unlock, nothing is read (none), and an add or update, which
// decide on the stored item, is refused (InteractionNotAllowed); a removal decides nothing and is
// kept over the load. In a refused directory the keychain starts empty and keeps its items in
// memory only. A value larger than `StoreWriter::kValueLimit` is refused (WriteFailed) and the
// account's older item removed.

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

    // Test hook: while set, every change is refused with WriteFailed (as the platform's keychain
    // may refuse one); neither the memory nor the disk is touched.
    void setWritesFailForTesting(bool fail);

private:
    Keychain() = default;
};

}  // namespace kestrova::platform
