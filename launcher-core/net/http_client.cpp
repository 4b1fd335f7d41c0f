#include "launcher-core/net/http_client.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <curl/curl.h>
#include <fmt/format.h>

#include "launcher-core/net/proxy_environment.hpp"
#include "launcher-core/net/url.hpp"

namespace kestrelvane {

namespace {

constexpr long receive_buffer_size = 256L * 1024;

// libcurl's process-wide set-up, done once before the first handle; never undone, since a
// handle may still be alive while the process ends.
CURLcode curl_ready() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    return code;
}

struct EasyHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// What one request knows while libcurl drives it.
struct Transfer {
    CURL* handle;
    const HeadCallback& on_head;
    const ChunkReceiver& on_chunk;
    bool head_delivered = false;
    bool stopped = false;
    // What a callback threw: it cannot pass through libcurl's C frames, so the transfer is
    // aborted and the request fails with this text.
    std::exception_ptr thrown{};

    bool deliver_head() {
        head_delivered = true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        HttpHead head{static_cast<int>(status), std::nullopt};
        // -1 when the answer announced no length.
        curl_off_t length = -1;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            head.content_length = static_cast<std::uint64_t>(length);
        if (!on_head(head)) stopped = true;
        return !stopped;
    }
};

std::optional<std::string> environment_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// The proxy value that libcurl would take for a request to `url` and refuse, judged before
// libcurl reads it: libcurl's refusal quotes the value, password included, where ours names the
// variable. None when the value is one that libcurl takes, or when libcurl will refuse the URL.
std::optional<std::string> refused_proxy(std::string_view url) {
    const auto parsed = parse_absolute_url(url);
    if (!parsed) return std::nullopt;
    const std::string scheme = url_scheme(*parsed);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    auto proxy = proxy_for(scheme, url_host(*parsed), &environment_variable);
    if (proxy) return std::nullopt;
    return std::move(proxy.error());
}

bool is_redirect(long status) { return status >= 300 && status < 400; }

// Called once per header line, for every answer of the request (interim and redirect answers
// included). A head that can only be final (not 1xx, not 3xx) is delivered as soon as it ends,
// so that a refused status stops the transfer before its body; a 3xx answer is final only if
// libcurl does not follow it, which shows when its body or the end of the transfer comes.
std::size_t header_line(Transfer& transfer, char* data, std::size_t size, std::size_t count) {
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (transfer.head_delivered || (line != "\r\n" && line != "\n")) return length;
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || is_redirect(status)) return length;
    return transfer.deliver_head() ? length : 0;
}

// libcurl hands only the final answer's body to this callback: bodies of followed redirects
// are skipped.
std::size_t body_data(Transfer& transfer, char* data, std::size_t size, std::size_t count) {
    const std::size_t length = size * count;
    if (!transfer.head_delivered && !transfer.deliver_head()) return 0;
    if (length == 0) return 0;
    if (!transfer.on_chunk(std::string_view(data, length))) {
        transfer.stopped = true;
        return 0;
    }
    return length;
}

// The border between libcurl and our callbacks: returning 0 aborts the transfer, which is how
// an exception ends it instead of the process.
template <std::size_t (*callback)(Transfer&, char*, std::size_t, std::size_t)>
std::size_t guarded(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        return callback(transfer, data, size, count);
    } catch (...) {
        transfer.thrown = std::current_exception();
    }
    return 0;
}

// The most a body is reserved for up front: the announced length is the server's word, and a
// hostile one must not make us allocate gigabytes before a byte arrives. A longer body grows.
constexpr std::uint64_t max_reserved_body = std::uint64_t{64} * 1024 * 1024;

// A body that grew by doubling has up to as much spare room again; that outlives the reading of
// it unless it is given back, at the price of one more copy.
void drop_spare_room(std::string& body) {
    if (body.capacity() - body.size() > body.size() / 8) body.shrink_to_fit();
}

}  // namespace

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

struct HttpClient::Session {
    std::mutex mutex;  // one request at a time on the handle
    std::unique_ptr<CURL, EasyHandleDeleter> handle;
    char error[CURL_ERROR_SIZE] = {};

    Session() {
        if (const CURLcode code = curl_ready(); code != CURLE_OK)
            throw HttpClientCreationFailed(fmt::format("HTTP client creation failed: {}", curl_easy_strerror(code)));
        handle.reset(curl_easy_init());
        if (!handle) throw HttpClientCreationFailed("HTTP client creation failed: libcurl gave no handle");
        CURL* h = handle.get();
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // threads, not signals
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        // A redirect loop would otherwise hold the run (and its running flag) forever.
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 30L);
        // An HTTP client: libcurl's other protocols (file:, ftp:, ...) are not reachable, neither
        // directly nor through a redirect.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // A proxy's CONNECT answer is not the server's answer.
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // Reads of up to 256 KiB rather than libcurl's 16 KiB: on a fast link a sixteenth of the
        // system calls and chunk hand-overs. The size bounds a read and is never waited for: on
        // a slow link each chunk is delivered as it arrives.
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, receive_buffer_size);
        // The same TLS rules for servers and https proxies on every build. The system's
        // certificate store is the trust: on Windows libcurl reads it into OpenSSL only when
        // asked; elsewhere it ignores the option, its default being the system's bundle. Security
        // level 2 (no RSA key under 2048 bits, no SHA-1 signature in a certificate) is stated
        // here, since only Linux reads a system configuration that sets it.
        constexpr long native_trust = CURLSSLOPT_NATIVE_CA;
        constexpr const char* security_level = "DEFAULT:@SECLEVEL=2";
        curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, native_trust);
        curl_easy_setopt(h, CURLOPT_PROXY_SSL_OPTIONS, native_trust);
        curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, security_level);
        curl_easy_setopt(h, CURLOPT_PROXY_SSL_CIPHER_LIST, security_level);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &guarded<header_line>);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &guarded<body_data>);
    }

    std::string failure_text(CURLcode code) const {
        // The URL of the hop that failed, a redirect's included: it may take another variable.
        const char* hop = nullptr;
        if (curl_easy_getinfo(handle.get(), CURLINFO_EFFECTIVE_URL, &hop) == CURLE_OK && hop != nullptr)
            if (std::optional<std::string> refused = refused_proxy(hop)) return std::move(*refused);
        const std::string_view detail(error);
        // libcurl quotes a proxy value that it refuses ("Unsupported proxy syntax in '...'").
        if (detail.empty() || detail.starts_with("Unsupported proxy")) return curl_easy_strerror(code);
        return fmt::format("{}: {}", curl_easy_strerror(code), detail);
    }
};

HttpClient::HttpClient() : session_(std::make_unique<Session>()) {}

HttpClient::~HttpClient() = default;

std::expected<StreamEnd, HttpFailure> HttpClient::get_streamed(const std::string& url, const HeadCallback& on_head,
                                                               const ChunkReceiver& on_chunk) {
    std::lock_guard lock(session_->mutex);
    CURL* handle = session_->handle.get();
    if (std::optional<std::string> refused = refused_proxy(url))
        return std::unexpected(HttpFailure{HttpFailure::Stage::Request, std::move(*refused)});

    Transfer transfer{handle, on_head, on_chunk};
    session_->error[0] = '\0';
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    const CURLcode code = curl_easy_perform(handle);
    // The handle outlives this call; leave it pointing at nothing of ours.
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);

    if (transfer.stopped) return StreamEnd::Stopped;
    const auto stage = transfer.head_delivered ? HttpFailure::Stage::Body : HttpFailure::Stage::Request;
    if (transfer.thrown) return std::unexpected(receiver_failure(stage, transfer.thrown));
    if (code != CURLE_OK) return std::unexpected(HttpFailure{stage, session_->failure_text(code)});
    // A head without body (an empty 3xx answer that was not followed, say) is told now.
    if (!transfer.head_delivered && !transfer.deliver_head()) return StreamEnd::Stopped;
    return StreamEnd::Completed;
}

// The streamed request, gathered. A body whose length was announced truthfully is received
// into one allocation of its size.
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
