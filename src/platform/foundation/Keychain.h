#pragma once
// The platform's keychain, reduced to what the library keeps there: generic-password items, one
// text per account name.
//
// Items live in their own file, "Keychain/keychain.json" below `DataDirectory::path()`: the file
// readable and writable by its owner only (0600), in a directory for its owner only (0700). Each
// change replaces the file atomically; a change that can't be written leaves the file as it was
// and reports `WriteFailed`. A file that can't be parsed is kept aside and the keychain starts
// empty. The file is read at every call, so nothing stale is served.

#include <optional>
#include <string>

namespace platform {

class Keychain {
public:
    enum class Status { Success, ItemNotFound, DuplicateItem, WriteFailed };

    static Keychain& shared();

    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

    std::optional<std::string> read(const std::string& account);
    // DuplicateItem when the account already has an item.
    Status add(const std::string& account, const std::string& value);
    // ItemNotFound when the account has no item.
    Status update(const std::string& account, const std::string& value);
    // Success also when the account had no item.
    Status remove(const std::string& account);

    // Test hook: while set, every change is refused with WriteFailed and the disk is not touched.
    void setWritesFailForTesting(bool fail);

private:
    Keychain() = default;
};

}  // namespace platform
