/*
 * Gathers a streamed GET into one whole response, and turns an exception thrown while receiving
 * into an HttpFailure.
 */
#include "launcher-core/http_client.hpp"

namespace kestrelvane {

// Rethrows only to read what(); an exception not derived from std::exception keeps "unknown
// exception".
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

// The same on every platform: the streamed request, gathered.
std::expected<HttpResponse, HttpFailure> HttpClient::get(const std::string& url) {
    // Both callbacks return true, so the stream is never stopped early; on failure the partial
    // body is dropped and get_streamed's own error is returned.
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
