#pragma once
// A text that may be absent, in 16 bytes: a short text (up to 14 bytes) is held in place, a longer
// one in one allocation of its own length. For records held by the thousand, whose members are
// mostly short (a name, an amount, a flag): std::optional<std::string> takes 40 bytes for each,
// more than such a text's own characters.
//
// It reads as std::optional<std::string> does where a record's member is read: tested as a bool,
// `*text` (a std::string_view, valid while the text is unchanged), `value_or`, and compared with a
// text (an absent one equals no text) or with another (two absent ones are equal).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrova::platform {

class OptionalText {
public:
    OptionalText() noexcept { setAbsent(); }
    OptionalText(std::nullopt_t) noexcept { setAbsent(); }
    OptionalText(std::string_view text) { assign(text); }
    OptionalText(const std::string& text) : OptionalText(std::string_view(text)) {}
    OptionalText(const char* text) : OptionalText(std::string_view(text)) {}
    OptionalText(const std::optional<std::string>& text) {
        if (text) {
            assign(*text);
        } else {
            setAbsent();
        }
    }

    OptionalText(const OptionalText& other) {
        if (other.has_value()) {
            assign(*other);
        } else {
            setAbsent();
        }
    }
    OptionalText(OptionalText&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.setAbsent();
    }
    OptionalText& operator=(const OptionalText& other) {
        if (this != &other) *this = OptionalText(other);
        return *this;
    }
    OptionalText& operator=(OptionalText&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.setAbsent();
        }
        return *this;
    }
    OptionalText& operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }
    ~OptionalText() { release(); }

    bool has_value() const noexcept { return tag() != kAbsent; }
    explicit operator bool() const noexcept { return has_value(); }

    // The text; an absent one reads as empty (as `value_or("")`).
    std::string_view operator*() const noexcept {
        switch (tag()) {
            case kAbsent:
                return {};
            case kHeld:
                return {heldPointer(), heldSize()};
            default:
                return {bytes_, tag()};
        }
    }
    std::string_view value() const {
        if (!has_value()) throw std::bad_optional_access();
        return **this;
    }
    std::string value_or(std::string_view otherwise) const {
        return std::string(has_value() ? **this : otherwise);
    }
    // The text as a std::optional<std::string>, for what takes one.
    std::optional<std::string> optional() const {
        if (!has_value()) return std::nullopt;
        return std::string(**this);
    }

    void reset() noexcept {
        release();
        setAbsent();
    }
    OptionalText& emplace(std::string_view text) {
        *this = OptionalText(text);
        return *this;
    }

    friend bool operator==(const OptionalText& a, const OptionalText& b) noexcept {
        if (a.has_value() != b.has_value()) return false;
        return *a == *b;
    }
    friend bool operator==(const OptionalText& a, std::string_view b) noexcept {
        return a.has_value() && *a == b;
    }
    friend bool operator==(const OptionalText& a, const std::string& b) noexcept {
        return a == std::string_view(b);
    }
    friend bool operator==(const OptionalText& a, const char* b) noexcept {
        return a == std::string_view(b);
    }
    friend bool operator==(const OptionalText& a, const std::optional<std::string>& b) noexcept {
        return b ? a == std::string_view(*b) : !a.has_value();
    }
    friend bool operator==(const OptionalText& a, std::nullopt_t) noexcept {
        return !a.has_value();
    }

    // As std::optional<std::string> prints in the tests' messages.
    friend std::ostream& operator<<(std::ostream& out, const OptionalText& text) {
        if (!text.has_value()) return out << "(absent)";
        return out << '"' << *text << '"';
    }

    // The most bytes held in place.
    static constexpr std::size_t inlineCapacity = 14;

private:
    // The last byte says what the others hold: 0 to 14, a text of that length in place (with a
    // terminating zero after it); kHeld, a pointer to an allocation and the text's length; kAbsent,
    // nothing.
    static constexpr unsigned char kHeld = 0xFE;
    static constexpr unsigned char kAbsent = 0xFF;

    unsigned char tag() const noexcept { return static_cast<unsigned char>(bytes_[15]); }
    void setAbsent() noexcept { bytes_[15] = static_cast<char>(kAbsent); }
    const char* heldPointer() const noexcept {
        const char* pointer;
        std::memcpy(&pointer, bytes_, sizeof pointer);
        return pointer;
    }
    std::size_t heldSize() const noexcept {
        std::uint32_t size;
        std::memcpy(&size, bytes_ + 8, sizeof size);
        return size;
    }
    void assign(std::string_view text) {
        if (text.size() <= inlineCapacity) {
            std::memcpy(bytes_, text.data(), text.size());
            bytes_[text.size()] = '\0';
            bytes_[15] = static_cast<char>(text.size());
            return;
        }
        if (text.size() > UINT32_MAX) throw std::length_error("OptionalText: text too long");
        char* held = new char[text.size() + 1];
        std::memcpy(held, text.data(), text.size());
        held[text.size()] = '\0';
        const auto size = static_cast<std::uint32_t>(text.size());
        std::memcpy(bytes_, &held, sizeof held);
        std::memcpy(bytes_ + 8, &size, sizeof size);
        bytes_[15] = static_cast<char>(kHeld);
    }
    void release() noexcept {
        if (tag() == kHeld) delete[] heldPointer();
    }

    alignas(8) char bytes_[16];
};

static_assert(sizeof(OptionalText) == 16);

}  // namespace kestrova::platform
