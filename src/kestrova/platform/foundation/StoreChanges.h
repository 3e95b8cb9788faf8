#pragma once
// What a store changed since its file was last written, carried with the store's queued write.
// Another process that shares the data directory may have replaced the same file since this one
// read it: the writer reads the file again while it holds the directory's lock and lays these
// changes over it, so that neither process's values are lost.

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace kestrova::platform {

class StoreChanges {
public:
    virtual ~StoreChanges() = default;
    // Lays `newer` (later changes to the same file) over these: where both change something,
    // the newer change stands. False when `newer` is of another kind (nothing is taken).
    virtual bool absorb(const StoreChanges& newer) = 0;
    // The file's new content: these changes laid over `current`, the file's bytes as they are on
    // disk now. None when `current` is not a file of this store.
    virtual std::optional<std::string> applyTo(const std::string& current) const = 0;
};

// The changes to a store of values under text keys: per key, its new value or its removal.
template <class Value>
class KeyedStoreChanges final : public StoreChanges {
public:
    using Map = std::map<std::string, Value>;
    using Decode = std::optional<Map> (*)(const std::string&);
    using Encode = std::string (*)(const Map&);

    KeyedStoreChanges(Decode decode, Encode encode) : decode_(decode), encode_(encode) {}

    void set(const std::string& key, Value value) {
        changes_.insert_or_assign(key, std::optional<Value>(std::move(value)));
    }
    void remove(const std::string& key) { changes_.insert_or_assign(key, std::nullopt); }

    bool absorb(const StoreChanges& newer) override {
        const auto* same = dynamic_cast<const KeyedStoreChanges*>(&newer);
        if (!same || same->decode_ != decode_) {
            return false;
        }
        for (const auto& [key, change] : same->changes_) {
            changes_.insert_or_assign(key, change);
        }
        return true;
    }

    std::optional<std::string> applyTo(const std::string& current) const override {
        std::optional<Map> values = decode_(current);
        if (!values) {
            return std::nullopt;
        }
        for (const auto& [key, change] : changes_) {
            if (change) {
                values->insert_or_assign(key, *change);
            } else {
                values->erase(key);
            }
        }
        return encode_(*values);
    }

private:
    Decode decode_;
    Encode encode_;
    std::map<std::string, std::optional<Value>> changes_;
};

}  // namespace kestrova::platform
