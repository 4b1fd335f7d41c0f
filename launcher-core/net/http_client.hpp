#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrelvane {

// A whole answer, whatever its status.
struct HttpResponse {
    int status = 0;
    std::string body;
};

// Why a request ended without a complete answer. The text is the HTTP library's own.
struct HttpFailure {
    enum class Stage : std::uint8_t {
        Request,  // the request could not be sent, or no answer head arrived
        Body,     // the head of the final answer arrived, then reading its body failed
    };
    Stage stage = Stage::Request;
    std::string text;
};

// The failure of a request whose head or chunk receiver threw: the exception ends that request,
// never the process, on every platform.
HttpFailure receiver_failure(HttpFailure::Stage stage, const std::exception_ptr& thrown);

// How a streamed request ended when it did not fail.
enum class StreamEnd : std::uint8_t {
    Completed,  // the whole body was delivered
    Stopped,    // a callback returned false; nothing after that was delivered
};

// The head of the final answer (after redirects).
struct HttpHead {
    int status = 0;
    std::optional<std::uint64_t> content_length;  // as the server announced it; none when chunked
};

// Told the head of the final answer before any of its body; false stops the transfer without
// reading the body.
using HeadCallback = std::function<bool(const HttpHead& head)>;
// Told each piece of the body in order; false stops the transfer.
using ChunkReceiver = std::function<bool(std::string_view chunk)>;

// The HTTP library could not make a client; what() is its report.
struct HttpClientCreationFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The one HTTP client of a PatchControl. The library's defaults apply: redirects are followed,
// no time-out is set, proxies come from the standard environment variables, a user name and
// password in the URL are sent as Basic authorization and TLS certificates are verified. No
// header of our own is sent. Requests are served one at a time over one reused connection cache.
class HttpClient {
public:
    // Throws HttpClientCreationFailed.
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET with the body read whole into memory, with little spare room behind it.
    [[nodiscard]] std::expected<HttpResponse, HttpFailure> get(const std::string& url);

    // GET with the body handed over piece by piece as it arrives; memory stays flat.
    [[nodiscard]] std::expected<StreamEnd, HttpFailure> get_streamed(const std::string& url,
                                                                     const HeadCallback& on_head,
                                                                     const ChunkReceiver& on_chunk);

private:
    struct Session;
    std::unique_ptr<Session> session_;
};

}  // namespace kestrelvane
