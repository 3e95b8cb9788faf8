#pragma once
// The URL session that images (logos, banners, offer pictures) load through.
//
// It has connections of its own: the library's exchanges with the gateway never wait behind an
// image for a free connection to the same server (six to one server at most, per session). And
// it gives up sooner than an exchange: an image that makes no progress for 10 seconds, or is not
// whole after 20, fails (the view keeps its placeholder), where an exchange waits 60 and 120.

namespace kestrova::platform {
class URLSession;
}

namespace kestrova {

inline constexpr double kImageLoadIdleSeconds = 10;
inline constexpr double kImageLoadDeadlineSeconds = 20;

platform::URLSession& imageSession();

}  // namespace kestrova
