#pragma once

// A small HTTPS client for the simulator's tests: httplib's SSL client that trusts only the
// simulator's own authority, with certificate and host-name checks on.

#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "gateway-sim/Simulator.h"

namespace simtest {

using Json = nlohmann::json;
using Form = std::vector<std::pair<std::string, std::string>>;

inline std::unique_ptr<httplib::SSLClient> client(const gateway_sim::Simulator& sim,
                                                  gateway_sim::Host host,
                                                  const std::string& hostName = "127.0.0.1") {
    auto c = std::make_unique<httplib::SSLClient>(hostName, sim.port(host));
    c->set_ca_cert_path(sim.caCertificatePath().c_str());
    c->enable_server_certificate_verification(true);
    c->set_connection_timeout(5);
    c->set_read_timeout(10);
    c->set_url_encode(false);  // send paths and queries exactly as the test wrote them
    return c;
}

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

inline Reply toReply(const httplib::Result& r) {
    Reply reply;
    if (!r) return reply;
    reply.ok = true;
    reply.status = r->status;
    reply.body = r->body;
    reply.location = r->get_header_value("Location");
    return reply;
}

// A POST with the pairs as its body and no Content-Type, as the library sends it.
inline Reply post(const gateway_sim::Simulator& sim, gateway_sim::Host host,
                  const std::string& path, const Form& form) {
    auto c = client(sim, host);
    return toReply(c->Post(path.c_str(), formText(form), ""));
}

inline Reply get(const gateway_sim::Simulator& sim, gateway_sim::Host host,
                 const std::string& pathAndQuery) {
    auto c = client(sim, host);
    return toReply(c->Get(pathAndQuery.c_str()));
}

}  // namespace simtest
