#pragma once
// A static object that is never destroyed: made at its first use and left in place when the
// process ends. Anything a background thread may touch is kept this way, because such a thread
// can still be running (or be abandoned mid-job) while the process's other static objects are
// being destroyed at exit.
//
//     static NoDestructor<State> state;   // state->..., *state
//
// The object's memory is reclaimed with the process; its destructor never runs.

#include <new>
#include <utility>

namespace kestrova::platform {

template <class T>
class NoDestructor {
public:
    template <class... Args>
    explicit NoDestructor(Args&&... args) {
        new (storage_) T(std::forward<Args>(args)...);
    }
    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;
    ~NoDestructor() = default;  // leaves the object alone

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    T& operator*() { return get(); }
    T* operator->() { return &get(); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace kestrova::platform
