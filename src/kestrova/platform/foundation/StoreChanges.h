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
    // The same over an empty file of the store; none when these changes cannot make one.
    virtual std::optional<std::string> applyToEmpty() const { return std::nullopt; }
    // Takes out the change that sets the largest value and names it (its key), so that the
    // rest can reach a file that would otherwise be too large; none when no change sets a value.
    virtual std::optional<std::string> takeOutLargest() { return std::nullopt; }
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
        return encode_(applied(std::move(*values)));
    }

    std::optional<std::string> applyToEmpty() const override { return encode_(applied(Map{})); }

    std::optional<std::string> takeOutLargest() override {
        auto largest = changes_.end();
        std::size_t largestSize = 0;
        for (auto it = changes_.begin(); it != changes_.end(); ++it) {
            if (!it->second) continue;
            const std::size_t size = encode_(Map{{it->first, *it->second}}).size();
            if (largest == changes_.end() || size > largestSize) {
                largest = it;
                largestSize = size;
            }
        }
        if (largest == changes_.end()) return std::nullopt;
        std::string key = largest->first;
        changes_.erase(largest);
        return key;
    }

private:
    Map applied(Map values) const {
        for (const auto& [key, change] : changes_) {
            if (change) {
                values.insert_or_assign(key, *change);
            } else {
                values.erase(key);
            }
        }
        return values;
    }

    Decode decode_;
    Encode encode_;
    std::map<std::string, std::optional<Value>> changes_;
};

}  // namespace kestrova::platform
