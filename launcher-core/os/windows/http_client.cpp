#ifdef _WIN32

#include "launcher-core/http_client.hpp"

#include <cstdint>
#include <cwchar>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/url.hpp>
#include <fmt/format.h>
#include <windows.h>
#include <winhttp.h>

#include "launcher-core/proxy_environment.hpp"
#include "launcher-core/url.hpp"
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
    InternetHandle(InternetHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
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
    std::optional<UrlOrigin> origin;  // of the URL that carried the credentials
    boost::urls::url current;         // the URL whose answer redirects
};

void CALLBACK on_redirect(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID information, DWORD) {
    if (status != WINHTTP_CALLBACK_STATUS_REDIRECT || context == 0 || information == nullptr) return;
    auto* guard = reinterpret_cast<RedirectGuard*>(context);
    // The Location as the server sent it may be relative ("/files/ok"): it names a server only
    // once it is resolved against the URL that was answered.
    const std::string location = utf8_from_wide(static_cast<const wchar_t*>(information));
    const auto reference = boost::urls::parse_uri_reference(boost::core::string_view(location.data(), location.size()));
    boost::urls::url next;
    if (reference && boost::urls::resolve(guard->current, *reference, next)) {
        guard->current = next;
        if (const auto origin = url_origin(next); origin && guard->origin && *origin == *guard->origin) return;
    }
    ::WinHttpAddRequestHeaders(request, L"Authorization:", static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_REPLACE);
}

// An environment variable of this process. Windows names are case-blind.
std::optional<std::string> environment_variable(const std::string& name) {
    const std::wstring wide_name = wide_from_utf8(name);
    const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    if (length >= size) return std::nullopt;  // changed meanwhile; taken as unset
    value.resize(length);
    return utf8_from_wide(value);
}

// How a request reaches its server: directly, or through an HTTP proxy.
struct Route {
    std::optional<ProxyServer> proxy;
    // The proxy as WinHTTP takes it: "host:port", without a scheme, the one form that every
    // WinHTTP reads as a plain HTTP proxy. Empty for a direct route.
    std::wstring proxy_name;
    std::wstring bypass;  // for the hops that WinHTTP takes by itself
};

// Read afresh for each request, as libcurl reads the environment.
std::expected<Route, std::string> route_for(const RequestTarget& target) {
    auto proxy = proxy_for(target.secure ? "https" : "http", utf8_from_wide(target.host), &environment_variable);
    if (!proxy) return std::unexpected(std::move(proxy.error()));
    Route route{std::move(*proxy), {}, {}};
    if (route.proxy) {
        route.proxy_name = wide_from_utf8(fmt::format("{}:{}", route.proxy->host, route.proxy->port));
        route.bypass = wide_from_utf8(winhttp_bypass_list(no_proxy_list(&environment_variable)));
    }
    return route;
}

InternetHandle open_session(const Route& route) {
    // No user agent: WinHTTP then sends no User-Agent header. The system's proxy settings do not
    // apply: proxies come from the environment, as on every other platform.
    if (!route.proxy)
        return InternetHandle(
            ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    return InternetHandle(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, route.proxy_name.c_str(),
                                        route.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : route.bypass.c_str(), 0));
}

}  // namespace

struct HttpClient::Session {
    std::mutex mutex;  // one request at a time
    // One WinHTTP session per route, each keeping its own connections for reuse, opened when a
    // request first takes that route. The proxy is the session's own, named when it is opened:
    // the one way of naming a proxy that every WinHTTP honours (Wine's ignores one set on a
    // request alone).
    std::map<std::wstring, InternetHandle> sessions;
    std::vector<char> buffer = std::vector<char>(receive_buffer_size);

    // The route's session; null with the error in GetLastError when it cannot be opened.
    HINTERNET open(const Route& route) {
        std::wstring key = route.proxy_name + L" " + route.bypass;
        if (const auto found = sessions.find(key); found != sessions.end()) return found->second.get();
        InternetHandle session = open_session(route);
        if (!session) return nullptr;
        // No time-outs, as on every other platform; 0 waits for ever.
        ::WinHttpSetTimeouts(session.get(), 0, 0, 0, 0);
        return sessions.emplace(std::move(key), std::move(session)).first->second.get();
    }
};

HttpClient::HttpClient() : session_(std::make_unique<Session>()) {}

HttpClient::~HttpClient() = default;

std::expected<StreamEnd, HttpFailure> HttpClient::get_streamed(const std::string& url, const HeadCallback& on_head,
                                                               const ChunkReceiver& on_chunk) {
    using Stage = HttpFailure::Stage;
    std::lock_guard lock(session_->mutex);

    const std::optional<RequestTarget> target = request_target(wide_from_utf8(url));
    if (!target) return std::unexpected(failure(Stage::Request));
    const std::expected<Route, std::string> route = route_for(*target);
    if (!route) return std::unexpected(HttpFailure{Stage::Request, route.error()});
    const HINTERNET session = session_->open(*route);
    if (session == nullptr)
        return std::unexpected(HttpFailure{
            Stage::Request, "the HTTP client could not be created: " + winhttp_error_message(::GetLastError())});
    // WinHTTP keeps the session's connections open and reuses them across these handles.
    const InternetHandle connection(::WinHttpConnect(session, target->host.c_str(), target->port, 0));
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

    RedirectGuard guard;
    if (target->credentials) {
        // A URL that WinHTTP takes and the parser does not keeps no origin: every redirect drops them.
        if (auto parsed = parse_absolute_url(url)) {
            if (auto origin = url_origin(*parsed)) guard.origin = std::move(*origin);
            guard.current = std::move(*parsed);
        }
        const std::wstring header = L"Authorization: Basic " + wide_from_utf8(base64(*target->credentials));
        if (!::WinHttpAddRequestHeaders(request.get(), header.c_str(), static_cast<DWORD>(header.size()),
                                        WINHTTP_ADDREQ_FLAG_ADD))
            return std::unexpected(failure(Stage::Request));
        auto context = reinterpret_cast<DWORD_PTR>(&guard);
        ::WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
        ::WinHttpSetStatusCallback(request.get(), &on_redirect, WINHTTP_CALLBACK_FLAG_REDIRECT, 0);
    }

    DWORD status = 0;
    // Credentials in the proxy variable answer the proxy's challenge, once: WinHTTP sends them
    // only when asked, where libcurl sends them up front.
    bool proxy_credentials_sent = false;
    for (;;) {
        if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !::WinHttpReceiveResponse(request.get(), nullptr))
            return std::unexpected(failure(Stage::Request));
        DWORD size = sizeof(status);
        if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return std::unexpected(failure(Stage::Request));
        if (status != HTTP_STATUS_PROXY_AUTH_REQ || !route->proxy || !route->proxy->user || proxy_credentials_sent)
            break;
        const std::wstring user = wide_from_utf8(*route->proxy->user);
        const std::wstring password = wide_from_utf8(route->proxy->password);
        if (!::WinHttpSetCredentials(request.get(), WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, user.c_str(),
                                     password.c_str(), nullptr))
            return std::unexpected(failure(Stage::Request));
        proxy_credentials_sent = true;
    }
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
