#include "launcher-core/http_client.hpp"

namespace kestrelvane {

// The same on every platform: the streamed request, gathered.
std::expected<HttpResponse, HttpFailure> HttpClient::get(const std::string& url) {
    HttpResponse response;
    const auto end = get_streamed(
        url,
        [&](int status) {
            response.status = status;
            return true;
        },
        [&](std::string_view chunk) {
            response.body.append(chunk);
            return true;
        });
    if (!end) return std::unexpected(end.error());
    return response;
}

}  // namespace kestrelvane
