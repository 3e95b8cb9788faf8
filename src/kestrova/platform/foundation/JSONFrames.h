#pragma once
// The single pass of the strict JSON reader (included by JSON.h): the reader walks the text once
// and hands each value to the frame of the container it is in; a record's frame writes it into
// the record's field, a list's frame into a new element. Nothing of the text is kept, except the
// values of custom fields and JSONAny, which are kept whole for their decoders.
//
// A frame that refuses a value notes the failure with its path (failHere, built only then) and
// the reader stops there: nothing after the first failure is read, kept or allocated.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/JSON.h"

namespace kestrova::platform::json_detail {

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
    // The next value is an object or array: the frame that takes it, or none after failHere.
    virtual std::unique_ptr<Frame> open(JSONReader& r, bool object) = 0;
    // The frame opened for the current value has ended.
    virtual void closed(JSONReader& r, Frame& child) = 0;
    // This container ends (the reader still has it on top).
    virtual void end(JSONReader& r) { (void)r; }
    // Appends this container's part of the current value's path ("key" or "[3]").
    virtual void appendPath(std::string& path) const { (void)path; }
    // A frame that only passes over a value nobody takes.
    virtual bool skips() const { return false; }
};

// skipFrame() passes over a value (an unknown key's); keepFrame() keeps an object or array whole
// for keptValueHere(); valueHere() gives a scalar the current value's path (declared in JSON.h).

template <class R>
class RecordFrame final : public Frame {
public:
    using Fields = JSONFields<R>;
    explicit RecordFrame(R& out) : out_(out), fields_(fieldsOf<R>()) {}

    void key(std::string& key) override { current_ = fields_.find(key); }

    void scalar(JSONReader& r, const JSONValue& v) override {
        if (!begin()) return;
        std::string what;
        if (!fields_.reading(current_).scalar(r, v, out_, what)) failHere(r, what);
    }

    std::unique_ptr<Frame> open(JSONReader& r, bool object) override {
        if (!begin()) return skipFrame();
        std::string what;
        if (auto child = fields_.reading(current_).open(r, object, out_, what)) return child;
        failHere(r, what);
        return nullptr;
    }

    void closed(JSONReader& r, Frame& child) override {
        if (child.skips()) return;
        std::string what;
        if (!fields_.reading(current_).closed(r, child, out_, what)) failHere(r, what);
    }

    void end(JSONReader& r) override {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_.reading(i).required && !seen(i)) {
                current_ = i;
                failHere(r, "required value is missing");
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
        return true;
    }
    bool seen(std::size_t i) const {
        return i < 64 ? (seenBits_ >> i) & 1 : i < seenMore_.size() && seenMore_[i];
    }

    R& out_;
    const Fields& fields_;
    std::size_t current_ = Fields::npos;
    std::uint64_t seenBits_ = 0;
    std::vector<bool> seenMore_;
};

template <class X>
class ListFrame final : public Frame {
public:
    // Grown element by element, a list of thousands of records would leave each smaller copy of
    // itself behind as freed memory, together about the list's own size: it takes the storage
    // for the elements its text holds at once, as far as the decode's allowance goes.
    ListFrame(JSONReader& r, std::vector<X>& out) : out_(out) {
        out_.clear();
        reserve(r, std::min(elementsAhead(r, Kind<X>::starts), allowanceLeft(r) / sizeof(X)));
    }

    // An element is added only once its kind is known to fit.
    void scalar(JSONReader& r, const JSONValue& v) override {
        index_ = out_.size();
        X item{};
        std::string what;
        if (!Kind<X>::take(v, item, what)) return failHere(r, what);
        if (!room(r)) return;
        out_.push_back(std::move(item));
    }

    std::unique_ptr<Frame> open(JSONReader& r, bool object) override {
        index_ = out_.size();
        std::string what;
        if (!Kind<X>::opens(object)) {
            mismatchedContainer(Kind<X>::name, object, what);
            failHere(r, what);
            return nullptr;
        }
        if (!room(r)) return nullptr;
        if (auto child = Kind<X>::open(r, object, out_.emplace_back(), what)) return child;
        out_.pop_back();
        failHere(r, what);
        return nullptr;
    }

    void closed(JSONReader& r, Frame& child) override {
        std::string what;
        if (!Kind<X>::closed(r, child, out_.back(), what)) failHere(r, what);
    }

    void appendPath(std::string& path) const override {
        path += '[';
        path += std::to_string(index_);
        path += ']';
    }

private:
    // Room for one more element: a list whose end the text did not show grows by doubling, as far
    // as the allowance goes. While it moves, the old storage (already charged) and the new one are
    // both held: the new one must fit beside it, or a list left open would hold half as much again
    // as its allowance on its way to failing.
    bool room(JSONReader& r) {
        if (out_.size() < out_.capacity()) return true;
        const std::size_t more = growth(allowanceLeft(r), out_.capacity(), sizeof(X));
        // Without room for one more beside the old storage, that room is asked for all the same:
        // the allowance refuses it with its own message.
        const std::size_t bytes = more != 0 ? more * sizeof(X) : (out_.capacity() + 1) * sizeof(X);
        std::string what;
        if (!spend(r, bytes, what)) {
            failHere(r, what);
            return false;
        }
        out_.reserve(out_.capacity() + more);
        return true;
    }
    void reserve(JSONReader& r, std::size_t count) {
        std::string unused;
        if (count > out_.capacity() && spend(r, (count - out_.capacity()) * sizeof(X), unused)) {
            out_.reserve(count);
        }
    }

    std::vector<X>& out_;
    std::size_t index_ = 0;  // the element being read
};

// The whole document, read as the record R.
template <class R>
class TopFrame final : public Frame {
public:
    explicit TopFrame(R& out) : out_(out) {}
    void scalar(JSONReader& r, const JSONValue& v) override {
        std::string what;
        if (!Kind<R>::take(v, out_, what)) failHere(r, what);
    }
    std::unique_ptr<Frame> open(JSONReader& r, bool object) override {
        std::string what;
        if (auto child = Kind<R>::open(r, object, out_, what)) return child;
        failHere(r, what);
        return nullptr;
    }
    void closed(JSONReader&, Frame&) override {}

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

}  // namespace kestrova::platform::json_detail
