#pragma once
// A view property that its owner builds on first read and keeps from then on. Reading it while its
// own builder runs is a programming error (it would build a second view): it throws.

#include <memory>
#include <stdexcept>

namespace kestrova {

template <class T>
class LazyView {
public:
    template <class Owner>
    const std::shared_ptr<T>& get(Owner* owner, std::shared_ptr<T> (Owner::*build)()) {
        if (!value_) {
            if (building_) {
                throw std::logic_error("a view was read while its own builder ran");
            }
            building_ = true;
            auto built = (owner->*build)();
            building_ = false;
            if (!value_) {
                value_ = std::move(built);
            }
        }
        return value_;
    }
    bool isBuilt() const { return value_ != nullptr; }
    // The view when built, else none; builds nothing.
    const std::shared_ptr<T>& ifBuilt() const { return value_; }

private:
    std::shared_ptr<T> value_;
    bool building_ = false;
};

}  // namespace kestrova

// Declares the accessor `name()` of a lazily built view kept in the member `name_`, built by the
// member function `builder` of the enclosing class `Self`.
#define KESTROVA_LAZY_VIEW(Type, name, builder)   \
    const std::shared_ptr<Type>& name() {         \
        return name##_.get(this, &Self::builder); \
    }
