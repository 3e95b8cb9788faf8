#pragma once
// The single pass of the strict JSON reader (included by JSON.h): the reader walks the text once
// and hands each value to the frame of the container it is in; a record's frame writes it into
// the record's field, a list's frame into a new element. Nothing of the text is kept, except the
// values of custom fields and JSONAny, which are kept whole for their decoders.
//
// A failure is noted with its path (built only then) and the walk goes on to the end, so that
// malformed text fails as such wherever it is; within a record the first field in declaration
// order that failed wins, as reading the fields one by one in that order would find.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/JSON.h"

namespace platform::json_detail {

// The frame of one open container (or of the whole document).
class Frame {
public:
    Frame() = default;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    virtual ~Frame() = default;

    // An object's next key (arrays get none).
    virtual void key(std::string& key) { (void)key; }
    // The next value is a scalar (null, boolean, number or text), seen without a path.
    virtual void scalar(JSONReader& r, const JSONValue& v) = 0;
    // The next value is an object or array: the frame that takes it.
    virtual std::unique_ptr<Frame> open(JSONReader& r, bool object) = 0;
    // The frame opened for the current value has ended (its `error` set when it failed).
    virtual void closed(JSONReader& r, Frame& child) = 0;
    // This container ends (the reader still has it on top).
    virtual void end(JSONReader& r) { (void)r; }
    // Appends this container's part of the current value's path ("key" or "[3]").
    virtual void appendPath(std::string& path) const { (void)path; }
    // A frame that only passes over a value nobody takes.
    virtual bool skips() const { return false; }

    std::string error;  // the failure inside this container, with its path
};

// skipFrame() passes over a value (an unknown key's, or one that already failed); keepFrame()
// keeps an object or array whole for keptValueHere(); valueHere() gives a scalar the current
// value's path (declared in JSON.h).

template <class R>
class RecordFrame final : public Frame {
public:
    using Fields = JSONFields<R>;
    explicit RecordFrame(R& out) : out_(out), fields_(fieldsOf<R>()) {}

    void key(std::string& key) override { current_ = fields_.find(key); }

    void scalar(JSONReader& r, const JSONValue& v) override {
        if (!begin()) return;
        std::string what;
        if (!fields_.reading(current_).scalar(r, v, out_, what)) fail(r, what);
    }

    std::unique_ptr<Frame> open(JSONReader& r, bool object) override {
        if (!begin()) return skipFrame();
        std::string what;
        if (auto child = fields_.reading(current_).open(r, object, out_, what)) return child;
        fail(r, what);
        return skipFrame();
    }

    void closed(JSONReader& r, Frame& child) override {
        if (current_ == Fields::npos || child.skips()) return;
        if (!child.error.empty()) {
            errorOf(current_) = std::move(child.error);
            return;
        }
        std::string what;
        if (!fields_.reading(current_).closed(r, child, out_, what)) fail(r, what);
    }

    void end(JSONReader& r) override {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (i < errors_.size() && !errors_[i].empty()) {
                error = std::move(errors_[i]);
                return;
            }
            if (fields_.reading(i).required && !seen(i)) {
                current_ = i;
                error = displayPathHere(r) + ": required value is missing";
                return;
            }
        }
    }

    void appendPath(std::string& path) const override {
        if (current_ == Fields::npos) return;
        if (!path.empty()) path += '.';
        path += fields_.key(current_);
    }

private:
    // A known key's value begins; a key given again replaces what its earlier value gave.
    bool begin() {
        if (current_ == Fields::npos) return false;
        if (current_ < 64) {
            seenBits_ |= std::uint64_t{1} << current_;
        } else {
            if (seenMore_.size() < fields_.size()) seenMore_.resize(fields_.size());
            seenMore_[current_] = true;
        }
        if (current_ < errors_.size()) errors_[current_].clear();
        return true;
    }
    bool seen(std::size_t i) const {
        return i < 64 ? (seenBits_ >> i) & 1 : i < seenMore_.size() && seenMore_[i];
    }
    std::string& errorOf(std::size_t i) {
        if (errors_.size() <= i) errors_.resize(fields_.size());
        return errors_[i];
    }
    void fail(JSONReader& r, const std::string& what) {
        errorOf(current_) = displayPathHere(r) + ": " + what;
    }

    R& out_;
    const Fields& fields_;
    std::size_t current_ = Fields::npos;
    std::uint64_t seenBits_ = 0;
    std::vector<bool> seenMore_;
    std::vector<std::string> errors_;  // by field, made at the first failure
};

template <class X>
class ListFrame final : public Frame {
public:
    // Grown element by element, a list of thousands of records would leave each smaller copy of
    // itself behind as freed memory, together about the list's own size.
    ListFrame(JSONReader& r, std::vector<X>& out) : out_(out) {
        out_.clear();
        out_.reserve(elementsAhead(r, sizeof(X)));
    }

    void scalar(JSONReader& r, const JSONValue& v) override {
        X& item = out_.emplace_back();
        if (!error.empty()) return;
        std::string what;
        if (!Kind<X>::take(v, item, what)) error = displayPathHere(r) + ": " + what;
    }

    std::unique_ptr<Frame> open(JSONReader& r, bool object) override {
        X& item = out_.emplace_back();
        if (!error.empty()) return skipFrame();
        std::string what;
        if (auto child = Kind<X>::open(r, object, item, what)) return child;
        error = displayPathHere(r) + ": " + what;
        return skipFrame();
    }

    void closed(JSONReader& r, Frame& child) override {
        if (child.skips() || !error.empty()) return;
        if (!child.error.empty()) {
            error = std::move(child.error);
            return;
        }
        std::string what;
        if (!Kind<X>::closed(r, child, out_.back(), what)) error = displayPathHere(r) + ": " + what;
    }

    void appendPath(std::string& path) const override {
        path += '[';
        path += std::to_string(out_.empty() ? 0 : out_.size() - 1);
        path += ']';
    }

private:
    std::vector<X>& out_;
};

// The whole document, read as the record R.
template <class R>
class TopFrame final : public Frame {
public:
    explicit TopFrame(R& out) : out_(out) {}
    void scalar(JSONReader& r, const JSONValue& v) override {
        std::string what;
        if (!Kind<R>::take(v, out_, what)) error = displayPathHere(r) + ": " + what;
    }
    std::unique_ptr<Frame> open(JSONReader& r, bool object) override {
        std::string what;
        if (auto child = Kind<R>::open(r, object, out_, what)) return child;
        error = displayPathHere(r) + ": " + what;
        return skipFrame();
    }
    void closed(JSONReader&, Frame& child) override {
        if (!child.skips() && !child.error.empty()) error = std::move(child.error);
    }

private:
    R& out_;
};

template <class R>
std::unique_ptr<Frame> recordFrame(R& out) {
    return std::make_unique<RecordFrame<R>>(out);
}

template <class X>
std::unique_ptr<Frame> listFrame(JSONReader& r, std::vector<X>& out) {
    return std::make_unique<ListFrame<X>>(r, out);
}

}  // namespace platform::json_detail
