#pragma once

// Where a request ends in the bytes a connection has received: its head, up to the blank line that
// ends it, and the body that head declares. A server hands a request to a worker only once it is
// whole, so that a client that sends it slowly holds no thread while it does; the HTTP library
// then reads the head and body again from those bytes alone, as it reads them from a connection.
// Only the end of the head and the body's length are read here.

#include <httplib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gateway_sim::detail {

// The largest request body taken: the real services' own bound (they are PHP scripts, whose
// default post_max_size is 8 MB), far above any request the library sends them (the session
// request, the largest, is about 1 KB with a cart of two items, each item adding about 100 bytes).
inline constexpr std::size_t kMaximumRequestBodyBytes = 8 * 1024 * 1024;
// The longest head awaited (a client's is well under 1 KB; common servers take 8-64 KiB): one
// that has not ended by then is handed on as it is: the HTTP library answers it 400, and its
// connection ends.
inline constexpr std::size_t kMaximumRequestHeadBytes = 64 * 1024;

// Why a request's body is not taken, from its head alone: one longer than the bound is refused
// with 413, one of no declared length (chunked) with 411, and one that declares two different
// lengths with 400. None when it is taken.
struct BodyRefusal {
    int status;
    std::string why;
};
std::optional<BodyRefusal> bodyRefusal(const httplib::Request& req);

struct RequestHead {
    std::size_t length = 0;      // the head's bytes, its blank line included
    std::size_t body = 0;        // the body's, as the head declares it (none when it is refused)
    bool continueAsked = false;  // whether its client waits for "100 Continue" to send the body
};

// The head at the start of `received` once it has come whole; `from` is how much of it was looked
// through already without its end.
std::optional<RequestHead> requestHead(std::string_view received, std::size_t from = 0);

}  // namespace gateway_sim::detail
