#pragma once

// A small HTTPS client for the simulator's tests: httplib's SSL client that trusts only the
// simulator's own authority, with certificate and host-name checks on. The HTTP library stays in
// SimClient.cpp (and the one test of the transport), out of the other tests' compile time.

#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "gateway-sim/Simulator.h"

namespace simtest {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Seconds since `start`, for the tests' bounds on how long the simulator takes.
inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}
using Form = std::vector<std::pair<std::string, std::string>>;

// The library's form encoding: every byte but letters, digits and "-._~/?" as %XX.
inline std::string encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' ||
            c == '?') {
            out.push_back(ch);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

inline std::string formText(const Form& form) {
    std::string text;
    for (const auto& [k, v] : form) text += (text.empty() ? "" : "&") + encode(k) + "=" + encode(v);
    return text;
}

struct Reply {
    bool ok = false;  // a reply arrived
    int status = 0;
    std::string body;
    std::string location;
    Json json() const { return Json::parse(body); }
};

// A POST with the pairs as its body and no Content-Type, as the library sends it.
Reply post(const gateway_sim::Simulator& sim, gateway_sim::Host host, const std::string& path,
           const Form& form);
Reply get(const gateway_sim::Simulator& sim, gateway_sim::Host host,
          const std::string& pathAndQuery);

}  // namespace simtest
