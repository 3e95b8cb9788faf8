#include "SimClient.h"

#include "SimHTTPClient.h"
#include "support/Sanitizers.h"

namespace simtest {

namespace {

Reply toReply(const httplib::Result& r) {
    Reply reply;
    if (!r) return reply;
    reply.ok = true;
    reply.status = r->status;
    reply.body = r->body;
    reply.location = r->get_header_value("Location");
    return reply;
}

}  // namespace

std::unique_ptr<httplib::SSLClient> client(const gateway_sim::Simulator& sim, gateway_sim::Host host,
                                          const std::string& hostName) {
    auto c = std::make_unique<httplib::SSLClient>(hostName, sim.port(host));
    c->set_ca_cert_path(sim.caCertificatePath().c_str());
    c->enable_server_certificate_verification(true);
    c->set_connection_timeout(5);
    // A reply may be 8 MiB read and recorded by a simulator built with a sanitizer on a busy
    // machine: the wait is widened for the sanitizers, as the tests' bounds are.
    c->set_read_timeout(static_cast<time_t>(test_support::allowingForSanitizers(10.0)));
    c->set_url_encode(false);  // send paths and queries exactly as the test wrote them
    return c;
}

Reply post(const gateway_sim::Simulator& sim, gateway_sim::Host host, const std::string& path,
           const Form& form) {
    auto c = client(sim, host);
    return toReply(c->Post(path.c_str(), formText(form), ""));
}

Reply get(const gateway_sim::Simulator& sim, gateway_sim::Host host,
          const std::string& pathAndQuery) {
    auto c = client(sim, host);
    return toReply(c->Get(pathAndQuery.c_str()));
}

}  // namespace simtest
