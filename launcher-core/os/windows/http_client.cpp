#ifdef _WIN32

#include "launcher-core/http_client.hpp"

#include <cstdint>
#include <cwchar>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
    InternetHandle& operator=(InternetHandle&& other) noexcept {
        InternetHandle old(std::exchange(handle_, std::exchange(other.handle_, nullptr)));
        return *this;
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;

    [[nodiscard]] HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

HttpFailure failure(HttpFailure::Stage stage) { return HttpFailure{stage, winhttp_error_message(::GetLastError())}; }

// A hop of a request: the URL as Boost.URL parses it, and the parts that WinHTTP takes one by
// one, all from that parse. So the server that WinHTTP connects is the one that the credential
// and proxy rules judged, whatever another parser would make of the text.
struct RequestTarget {
    boost::urls::url url;  // without its fragment, which is never sent
    UrlOrigin origin;
    bool secure = false;
    INTERNET_PORT port = 0;
    std::wstring host;
    std::wstring path;                       // path and query
    std::optional<std::string> credentials;  // "user:password", percent-decoded
};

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

// Fails, with WinHTTP's code, for what this client cannot request: a scheme other than http and
// https, a URL without a host, a port beyond 16 bits.
std::expected<RequestTarget, DWORD> request_target(boost::urls::url url) {
    url.remove_fragment();
    const std::string scheme = url_scheme(url);
    if (scheme != "http" && scheme != "https") return std::unexpected(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    auto origin = url_origin(url);
    if (!origin || origin->host.empty()) return std::unexpected(ERROR_WINHTTP_INVALID_URL);
    RequestTarget target;
    target.secure = scheme == "https";
    target.port = origin->port.value_or(target.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    target.host = wide_from_utf8(std::string_view(url.encoded_host().data(), url.encoded_host().size()));
    std::string path(url.encoded_path().data(), url.encoded_path().size());
    if (path.empty()) path = "/";
    if (url.has_query()) path += "?" + std::string(url.encoded_query().data(), url.encoded_query().size());
    target.path = wide_from_utf8(path);
    const std::string user = url.user();
    const std::string password = url.password();
    if (!user.empty() || !password.empty()) target.credentials = user + ":" + password;
    target.origin = std::move(*origin);
    target.url = std::move(url);
    return target;
}

// A Location as servers send it, now and then with spaces or raw UTF-8: those bytes
// percent-encoded, as libcurl sends them, so that it parses as a URL reference.
std::string encoded_location(std::string_view location) {
    std::string out;
    for (const char c : location) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7f)
            out += c;
        else
            out += fmt::format("%{:02X}", byte);
    }
    return out;
}

// The URL that a redirect answer of `hop` leads to; none when its Location names no URL.
std::optional<boost::urls::url> redirect_target(const RequestTarget& hop, std::string_view location) {
    const std::string text = encoded_location(location);
    const auto reference = boost::urls::parse_uri_reference(boost::core::string_view(text.data(), text.size()));
    boost::urls::url next;
    if (!reference || !boost::urls::resolve(hop.url, *reference, next)) return std::nullopt;
    return next;
}

// Credentials from a URL, and the server that they belong to.
struct UrlCredentials {
    UrlOrigin origin;
    std::string user_password;
};

// The redirects that libcurl follows, and so this client.
bool followed_redirect(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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
};

// Read afresh for each hop, as libcurl reads the environment, and decided by the rules alone:
// WinHTTP is given no bypass list, whose matching is not libcurl's.
std::expected<Route, std::string> route_for(const RequestTarget& target) {
    auto proxy = proxy_for(target.origin.scheme, target.origin.host, &environment_variable);
    if (!proxy) return std::unexpected(std::move(proxy.error()));
    Route route{std::move(*proxy), {}};
    if (route.proxy) route.proxy_name = wide_from_utf8(fmt::format("{}:{}", route.proxy->host, route.proxy->port));
    return route;
}

InternetHandle open_session(const Route& route) {
    // No user agent: WinHTTP then sends no User-Agent header. The system's proxy settings do not
    // apply: proxies come from the environment, as on every other platform.
    if (!route.proxy)
        return InternetHandle(
            ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    return InternetHandle(
        ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, route.proxy_name.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
}

// The Location of a redirect answer; none without one.
std::optional<std::string> location_of(HINTERNET request) {
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                          &size, WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                               WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    text.resize(size / sizeof(wchar_t));
    return utf8_from_wide(text);
}

// The answer to one hop, its body not yet read.
struct HopAnswer {
    InternetHandle connection;
    InternetHandle request;
    DWORD status = 0;
};

}  // namespace

struct HttpClient::Session {
    std::mutex mutex;  // one request at a time
    // One WinHTTP session per route, each keeping its own connections for reuse, opened when a
    // request first takes that route. The proxy is the session's own, named when it is opened:
    // the one way of naming a proxy that every WinHTTP honours (Wine's ignores one set on a
    // request alone).
    std::map<std::wstring, InternetHandle> sessions;  // by proxy name; "" for the direct route
    std::vector<char> buffer = std::vector<char>(receive_buffer_size);

    // The route's session; null with the error in GetLastError when it cannot be opened.
    HINTERNET open(const Route& route) {
        const std::wstring& key = route.proxy_name;
        if (const auto found = sessions.find(key); found != sessions.end()) return found->second.get();
        InternetHandle session = open_session(route);
        if (!session) return nullptr;
        // No time-outs, as on every other platform; 0 waits for ever.
        ::WinHttpSetTimeouts(session.get(), 0, 0, 0, 0);
        return sessions.emplace(key, std::move(session)).first->second.get();
    }

    std::expected<HopAnswer, HttpFailure> send(const RequestTarget& target);
};

// Sends one hop on the session of its own route.
std::expected<HopAnswer, HttpFailure> HttpClient::Session::send(const RequestTarget& target) {
    using Stage = HttpFailure::Stage;
    const std::expected<Route, std::string> route = route_for(target);
    if (!route) return std::unexpected(HttpFailure{Stage::Request, route.error()});
    const HINTERNET session = open(*route);
    if (session == nullptr)
        return std::unexpected(HttpFailure{
            Stage::Request, "the HTTP client could not be created: " + winhttp_error_message(::GetLastError())});
    HopAnswer answer;
    // WinHTTP keeps the session's connections open and reuses them across these handles.
    answer.connection = InternetHandle(::WinHttpConnect(session, target.host.c_str(), target.port, 0));
    if (!answer.connection) return std::unexpected(failure(Stage::Request));
    answer.request = InternetHandle(::WinHttpOpenRequest(answer.connection.get(), L"GET", target.path.c_str(), nullptr,
                                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                         target.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!answer.request) return std::unexpected(failure(Stage::Request));
    const HINTERNET request = answer.request.get();
    // Each hop is routed and connected here, from its own URL: WinHTTP follows none by itself.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!::WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy)))
        return std::unexpected(failure(Stage::Request));
    if (target.credentials) {
        const std::wstring header = L"Authorization: Basic " + wide_from_utf8(base64(*target.credentials));
        if (!::WinHttpAddRequestHeaders(request, header.c_str(), static_cast<DWORD>(header.size()),
                                        WINHTTP_ADDREQ_FLAG_ADD))
            return std::unexpected(failure(Stage::Request));
    }

    // Credentials in the proxy variable answer the proxy's challenge, once: WinHTTP sends them
    // only when asked, where libcurl sends them up front.
    bool proxy_credentials_sent = false;
    for (;;) {
        if (!::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !::WinHttpReceiveResponse(request, nullptr))
            return std::unexpected(failure(Stage::Request));
        DWORD size = sizeof(answer.status);
        if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &answer.status, &size, WINHTTP_NO_HEADER_INDEX))
            return std::unexpected(failure(Stage::Request));
        if (answer.status != HTTP_STATUS_PROXY_AUTH_REQ || !route->proxy || !route->proxy->user ||
            proxy_credentials_sent)
            return answer;
        const std::wstring user = wide_from_utf8(*route->proxy->user);
        const std::wstring password = wide_from_utf8(route->proxy->password);
        if (!::WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, user.c_str(),
                                     password.c_str(), nullptr))
            return std::unexpected(failure(Stage::Request));
        proxy_credentials_sent = true;
    }
}

HttpClient::HttpClient() : session_(std::make_unique<Session>()) {}

HttpClient::~HttpClient() = default;

std::expected<StreamEnd, HttpFailure> HttpClient::get_streamed(const std::string& url, const HeadCallback& on_head,
                                                               const ChunkReceiver& on_chunk) {
    using Stage = HttpFailure::Stage;
    std::lock_guard lock(session_->mutex);

    const auto parsed = parse_absolute_url(url);
    if (!parsed) return std::unexpected(HttpFailure{Stage::Request, winhttp_error_message(ERROR_WINHTTP_INVALID_URL)});
    std::expected<RequestTarget, DWORD> target = request_target(*parsed);
    std::optional<UrlCredentials> carried;
    HopAnswer answer;
    for (DWORD redirects = 0;; ++redirects) {
        if (!target) return std::unexpected(HttpFailure{Stage::Request, winhttp_error_message(target.error())});
        // Credentials from a URL go to the server that the URL names, on every hop to it, and to
        // no other.
        if (target->credentials)
            carried = UrlCredentials{target->origin, *target->credentials};
        else if (carried && carried->origin == target->origin)
            target->credentials = carried->user_password;
        auto sent = session_->send(*target);
        if (!sent) return std::unexpected(std::move(sent.error()));
        answer = std::move(*sent);
        if (!followed_redirect(answer.status)) break;
        const std::optional<std::string> location = location_of(answer.request.get());
        if (!location) break;
        const std::optional<boost::urls::url> next = redirect_target(*target, *location);
        if (redirects == max_redirects || !next)
            return std::unexpected(HttpFailure{Stage::Request, winhttp_error_message(ERROR_WINHTTP_REDIRECT_FAILED)});
        target = request_target(*next);
    }
    const HINTERNET request = answer.request.get();
    const DWORD status = answer.status;

    // What the server announced, for the receiver and to tell a body cut short: WinHTTP reports a
    // connection that closes early as the end of the body.
    std::optional<std::uint64_t> announced;
    wchar_t length_text[32];
    DWORD length_size = sizeof(length_text);
    if (::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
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
        if (!::WinHttpQueryDataAvailable(request, &available)) return std::unexpected(failure(Stage::Body));
        if (available == 0) break;
        DWORD read = 0;
        const DWORD wanted = available < buffer.size() ? available : static_cast<DWORD>(buffer.size());
        if (!::WinHttpReadData(request, buffer.data(), wanted, &read)) return std::unexpected(failure(Stage::Body));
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
