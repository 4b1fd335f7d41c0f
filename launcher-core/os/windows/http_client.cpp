#ifdef _WIN32

#include "launcher-core/http_client.hpp"

#include <cstdint>
#include <cwchar>
#include <mutex>
#include <optional>
#include <vector>

#include <windows.h>
#include <winhttp.h>

#include "launcher-core/os/windows/wide_text.hpp"
#include "launcher-core/os/windows/winhttp_error.hpp"

namespace kestrelvane {

namespace {

constexpr DWORD receive_buffer_size = 256 * 1024;
// A redirect loop would otherwise hold the run (and its running flag) for a long time.
constexpr DWORD max_redirects = 30;

class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
    ~InternetHandle() {
        if (handle_ != nullptr) ::WinHttpCloseHandle(handle_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;

    [[nodiscard]] HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

HttpFailure failure(HttpFailure::Stage stage) { return HttpFailure{stage, winhttp_error_message(::GetLastError())}; }

// The parts of a URL that WinHTTP takes one by one.
struct RequestTarget {
    bool secure = false;
    INTERNET_PORT port = 0;
    std::wstring host;
    std::wstring path;                       // path and query; the fragment is never sent
    std::wstring origin;                     // scheme, host and port, to tell a redirect to another server
    std::optional<std::string> credentials;  // "user:password", percent-decoded
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(group >> 18) & 63];
        out += digits[(group >> 12) & 63];
        out += left > 1 ? digits[(group >> 6) & 63] : '=';
        out += left > 2 ? digits[group & 63] : '=';
    }
    return out;
}

std::wstring origin_of(const URL_COMPONENTS& parts) {
    return std::wstring(parts.lpszScheme, parts.dwSchemeLength) + L"://" +
           std::wstring(parts.lpszHostName, parts.dwHostNameLength) + L":" + std::to_wstring(parts.nPort);
}

// Fails for what WinHTTP cannot request: a malformed URL, a scheme other than http and https.
std::optional<RequestTarget> request_target(const std::wstring& url) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUserNameLength = parts.dwPasswordLength =
        parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return std::nullopt;

    RequestTarget target;
    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    target.port = parts.nPort;
    target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring extra(parts.lpszExtraInfo != nullptr ? parts.lpszExtraInfo : L"", parts.dwExtraInfoLength);
    if (const auto fragment = extra.find(L'#'); fragment != std::wstring::npos) extra.resize(fragment);
    target.path.assign(parts.lpszUrlPath != nullptr ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
    if (target.path.empty()) target.path = L"/";
    target.path += extra;
    target.origin = origin_of(parts);
    if (parts.dwUserNameLength > 0 || parts.dwPasswordLength > 0) {
        const std::string user = utf8_from_wide(std::wstring_view(parts.lpszUserName, parts.dwUserNameLength));
        const std::string password = utf8_from_wide(std::wstring_view(parts.lpszPassword, parts.dwPasswordLength));
        target.credentials = percent_decoded(user) + ":" + percent_decoded(password);
    }
    return target;
}

// Credentials from the URL go to the server that the URL names and to no other: when a redirect
// leaves that server, the header is dropped before WinHTTP sends the next request.
struct RedirectGuard {
    std::wstring origin;
};

void CALLBACK on_redirect(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID information, DWORD) {
    if (status != WINHTTP_CALLBACK_STATUS_REDIRECT || context == 0 || information == nullptr) return;
    const auto* guard = reinterpret_cast<const RedirectGuard*>(context);
    const std::optional<RequestTarget> next = request_target(static_cast<const wchar_t*>(information));
    if (next && next->origin == guard->origin) return;
    ::WinHttpAddRequestHeaders(request, L"Authorization:", static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_REPLACE);
}

}  // namespace

struct HttpClient::Session {
    std::mutex mutex;  // one request at a time
    InternetHandle session;
    DWORD open_error = 0;
    std::vector<char> buffer;

    // No user agent: WinHTTP then sends no User-Agent header. The system's proxy settings apply.
    Session()
        : session(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0)) {
        if (!session) {
            open_error = ::GetLastError();
            return;
        }
        // No time-outs, as on every other platform; 0 waits for ever.
        ::WinHttpSetTimeouts(session.get(), 0, 0, 0, 0);
        buffer.resize(receive_buffer_size);
    }
};

HttpClient::HttpClient() : session_(std::make_unique<Session>()) {}

HttpClient::~HttpClient() = default;

std::expected<StreamEnd, HttpFailure> HttpClient::get_streamed(const std::string& url, const HeadCallback& on_head,
                                                               const ChunkReceiver& on_chunk) {
    using Stage = HttpFailure::Stage;
    std::lock_guard lock(session_->mutex);
    if (!session_->session)
        return std::unexpected(HttpFailure{
            Stage::Request, "the HTTP client could not be created: " + winhttp_error_message(session_->open_error)});

    const std::optional<RequestTarget> target = request_target(wide_from_utf8(url));
    if (!target) return std::unexpected(failure(Stage::Request));
    // WinHTTP keeps the session's connections open and reuses them across these handles.
    const InternetHandle connection(::WinHttpConnect(session_->session.get(), target->host.c_str(), target->port, 0));
    if (!connection) return std::unexpected(failure(Stage::Request));
    const InternetHandle request(::WinHttpOpenRequest(connection.get(), L"GET", target->path.c_str(), nullptr,
                                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                      target->secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return std::unexpected(failure(Stage::Request));

    // On the request itself: Wine's WinHTTP does not pass a session's limit on to its requests.
    DWORD redirects = max_redirects;
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof(redirects));
    // Between http and https either way, as the POSIX client follows them.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));

    RedirectGuard guard{target->origin};
    if (target->credentials) {
        const std::wstring header = L"Authorization: Basic " + wide_from_utf8(base64(*target->credentials));
        if (!::WinHttpAddRequestHeaders(request.get(), header.c_str(), static_cast<DWORD>(header.size()),
                                        WINHTTP_ADDREQ_FLAG_ADD))
            return std::unexpected(failure(Stage::Request));
        auto context = reinterpret_cast<DWORD_PTR>(&guard);
        ::WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
        ::WinHttpSetStatusCallback(request.get(), &on_redirect, WINHTTP_CALLBACK_FLAG_REDIRECT, 0);
    }

    if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(request.get(), nullptr))
        return std::unexpected(failure(Stage::Request));

    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return std::unexpected(failure(Stage::Request));
    // What the server announced, for the receiver and to tell a body cut short: WinHTTP reports a
    // connection that closes early as the end of the body.
    std::optional<std::uint64_t> announced;
    wchar_t length_text[32];
    DWORD length_size = sizeof(length_text);
    if (::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
                              &length_size, WINHTTP_NO_HEADER_INDEX))
        announced = std::wcstoull(length_text, nullptr, 10);

    // A receiver that throws ends this request as a failure, as the POSIX client does.
    try {
        if (!on_head(HttpHead{static_cast<int>(status), announced})) return StreamEnd::Stopped;
    } catch (...) {
        return std::unexpected(receiver_failure(Stage::Body, std::current_exception()));
    }

    // Each piece as it arrives, at most a buffer's worth, rather than a full buffer at a time.
    std::vector<char>& buffer = session_->buffer;
    std::uint64_t received = 0;
    for (;;) {
        DWORD available = 0;
        if (!::WinHttpQueryDataAvailable(request.get(), &available)) return std::unexpected(failure(Stage::Body));
        if (available == 0) break;
        DWORD read = 0;
        const DWORD wanted = available < buffer.size() ? available : static_cast<DWORD>(buffer.size());
        if (!::WinHttpReadData(request.get(), buffer.data(), wanted, &read))
            return std::unexpected(failure(Stage::Body));
        if (read == 0) break;
        received += read;
        try {
            if (!on_chunk(std::string_view(buffer.data(), read))) return StreamEnd::Stopped;
        } catch (...) {
            return std::unexpected(receiver_failure(Stage::Body, std::current_exception()));
        }
    }
    if (announced && received < *announced)
        return std::unexpected(HttpFailure{Stage::Body, winhttp_error_message(ERROR_WINHTTP_CONNECTION_ERROR)});
    return StreamEnd::Completed;
}

}  // namespace kestrelvane

#endif
