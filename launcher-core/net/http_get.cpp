#include "launcher-core/net/http_client.hpp"

#include <algorithm>
#include <cstddef>

namespace kestrelvane {

HttpFailure receiver_failure(HttpFailure::Stage stage, const std::exception_ptr& thrown) {
    std::string what = "unknown exception";
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
    }
    return HttpFailure{stage, "receiving the answer failed: " + what};
}

namespace {

// The most a body is reserved for up front: the announced length is the server's word, and a
// hostile one must not make us allocate gigabytes before a byte arrives. A longer body grows.
constexpr std::uint64_t max_reserved_body = std::uint64_t{64} * 1024 * 1024;

// A body that grew by doubling has up to as much spare room again; that outlives the reading of
// it unless it is given back, at the price of one more copy.
void drop_spare_room(std::string& body) {
    if (body.capacity() - body.size() > body.size() / 8) body.shrink_to_fit();
}

}  // namespace

// The same on every platform: the streamed request, gathered. A body whose length was announced
// truthfully is received into one allocation of its size.
std::expected<HttpResponse, HttpFailure> HttpClient::get(const std::string& url) {
    HttpResponse response;
    const auto end = get_streamed(
        url,
        [&](const HttpHead& head) {
            response.status = head.status;
            if (head.content_length)
                response.body.reserve(static_cast<std::size_t>(std::min(*head.content_length, max_reserved_body)));
            return true;
        },
        [&](std::string_view chunk) {
            response.body.append(chunk);
            return true;
        });
    if (!end) return std::unexpected(end.error());
    drop_spare_room(response.body);
    return response;
}

}  // namespace kestrelvane
