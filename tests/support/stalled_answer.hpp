/*
 * Serves a body from a loopback route in chunks of 65,536 bytes and holds back everything after
 * the first chunk. When the provider reaches offset 65,536 it fulfils `reached`, then blocks its
 * server thread on `gate` for up to 120 seconds before sending on. Both members are shared
 * pointers, so the copy returned to the test and the copies inside the lambdas act on one promise
 * and one gate.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>

#include "support/gate.hpp"
#include "support/loopback_server.hpp"

namespace kestrelvane::testing {

// An answer that stops after its first 65,536 bytes, once `reached` is set, until `gate` opens.
struct StalledAnswer {
    std::shared_ptr<std::promise<void>> reached = std::make_shared<std::promise<void>>();
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

inline StalledAnswer stall_after_first_part(LoopbackServer& server, const std::string& path, const std::string& body) {
    using namespace std::chrono_literals;
    StalledAnswer stalled;
    server.route(path, [stalled, body](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [stalled, body](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                // The offset grows by what each write sent, so a 200,000-byte body is asked for at
                // 0, 65,536 (the stall), 131,072 and 196,608 (3,392 bytes). A body of 65,536 bytes
                // or fewer ends at the check above and never stalls.
                if (offset == 65'536) {
                    stalled.reached->set_value();
                    stalled.gate->wait(120s);
                }
                return sink.write(body.data() + offset, std::min<std::size_t>(65'536, body.size() - offset));
            });
    });
    return stalled;
}

}  // namespace kestrelvane::testing
