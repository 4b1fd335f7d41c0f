#include "launcher-core/net/http_client.hpp"

#include <memory>
#include <sstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher-core/net/http_status.hpp"
#include "support/child_process.hpp"
#include "support/logging_proxy.hpp"
#include "support/loopback_server.hpp"
#include "support/manifest_builder.hpp"
#include "support/proxy_routes.hpp"
#include "support/proxy_variables.hpp"
#include "support/route_log.hpp"

namespace kestrelvane {
namespace {

using ::testing::HasSubstr;
using testing::LoopbackServer;

// Everything a streamed request delivered, and how it ended.
struct Delivery {
    std::vector<int> heads;
    std::vector<std::optional<std::uint64_t>> lengths;  // announced, by head; streamed requests only
    std::vector<std::string> chunks;
    std::expected<StreamEnd, HttpFailure> end = StreamEnd::Completed;

    std::string body() const {
        std::string all;
        for (const auto& chunk : chunks) all += chunk;
        return all;
    }
};

struct RequestOptions {
    bool whole = false;  // through get(), which reads the body into memory
    bool accept_head = true;
    int stop_after_chunks = -1;                                                            // none
    enum class Throw : std::uint8_t { Nowhere, InHead, InBody } thrower = Throw::Nowhere;  // std::bad_alloc
};

// One HTTP client under test: each case runs against the client in this process and, where the
// build made it, against the Windows build's in a Windows program under Wine, both talking to the
// same loopback server. Each `fetch` uses one client for all of its URLs, in order.
class ClientUnderTest {
public:
    virtual ~ClientUnderTest() = default;
    virtual std::vector<Delivery> fetch(const std::vector<std::string>& urls, RequestOptions options = {}) = 0;

    Delivery fetch(const std::string& url, RequestOptions options = {}) {
        return fetch(std::vector<std::string>{url}, options).at(0);
    }
};

class ThisProcess : public ClientUnderTest {
public:
    using ClientUnderTest::fetch;
    std::vector<Delivery> fetch(const std::vector<std::string>& urls, RequestOptions options) override {
        HttpClient client;
        std::vector<Delivery> deliveries;
        for (const std::string& url : urls) {
            Delivery delivery;
            if (options.whole) {
                const auto response = client.get(url);
                if (response) {
                    delivery.heads.push_back(response->status);
                    delivery.chunks.push_back(response->body);
                } else {
                    delivery.end = std::unexpected(response.error());
                }
                deliveries.push_back(std::move(delivery));
                continue;
            }
            int chunks = 0;
            delivery.end = client.get_streamed(
                url,
                [&](const HttpHead& head) {
                    delivery.heads.push_back(head.status);
                    delivery.lengths.push_back(head.content_length);
                    if (options.thrower == RequestOptions::Throw::InHead) throw std::bad_alloc();
                    return options.accept_head;
                },
                [&](std::string_view chunk) {
                    delivery.chunks.emplace_back(chunk);
                    if (options.thrower == RequestOptions::Throw::InBody) throw std::bad_alloc();
                    return options.stop_after_chunks < 0 || ++chunks < options.stop_after_chunks;
                });
            deliveries.push_back(std::move(delivery));
        }
        return deliveries;
    }
};

#ifdef KESTRELVANE_WINDOWS_DIR
// tests/windows/http_probe.cpp under Wine, which prints what the Windows client delivered.
class WindowsProbe : public ClientUnderTest {
public:
    using ClientUnderTest::fetch;
    std::vector<Delivery> fetch(const std::vector<std::string>& urls, RequestOptions options) override {
        std::vector<std::string> args{KESTRELVANE_WINE_PREFIX, KESTRELVANE_WINDOWS_DIR "/tests/windows/http_probe.exe"};
        if (options.whole) args.emplace_back("--get");
        if (!options.accept_head) args.emplace_back("--refuse-head");
        if (options.stop_after_chunks >= 0) {
            args.emplace_back("--stop-after");
            args.push_back(std::to_string(options.stop_after_chunks));
        }
        if (options.thrower == RequestOptions::Throw::InHead) args.emplace_back("--throw-in-head");
        if (options.thrower == RequestOptions::Throw::InBody) args.emplace_back("--throw-in-body");
        args.insert(args.end(), urls.begin(), urls.end());
        const auto outcome = testing::run_child(KESTRELVANE_WINE_RUN, args);
        EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
        return parse(outcome.out);
    }

private:
    static std::string unhex(std::string_view hex) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
        return bytes;
    }

    static std::vector<Delivery> parse(const std::string& out) {
        std::vector<Delivery> deliveries(1);
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            Delivery& current = deliveries.back();
            const auto space = line.find(' ');
            const std::string word = line.substr(0, space);
            const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
            if (word == "head") {
                std::istringstream fields(rest);
                int status = 0;
                std::uint64_t length = 0;
                fields >> status;
                current.heads.push_back(status);
                current.lengths.push_back(fields >> length ? std::optional(length) : std::nullopt);
            } else if (word == "chunk") {
                current.chunks.push_back(unhex(rest));
            } else if (word == "end" || word == "failure") {
                if (word == "end") {
                    current.end = rest == "completed" ? StreamEnd::Completed : StreamEnd::Stopped;
                } else {
                    const bool body = rest.starts_with("body ");
                    current.end =
                        std::unexpected(HttpFailure{body ? HttpFailure::Stage::Body : HttpFailure::Stage::Request,
                                                    rest.substr(rest.find(' ') + 1)});
                }
                deliveries.emplace_back();
            }
        }
        deliveries.pop_back();
        return deliveries;
    }
};
#endif

struct ClientKind {
    std::string name;
    std::shared_ptr<ClientUnderTest> client;
    // Whether environment names are case-blind, as Windows' are: there HTTP_PROXY is http_proxy.
    bool case_blind_environment = false;
};

// The failure text for a certificate that nobody vouches for, on every build: OpenSSL's.
constexpr const char* untrusted_text = "SSL certificate problem: self-signed certificate";

// Test listings name a client by its name, not by its bytes.
void PrintTo(const ClientKind& kind, std::ostream* out) { *out << kind.name; }

std::vector<ClientKind> client_kinds() {
    std::vector<ClientKind> kinds{{"linux", std::make_shared<ThisProcess>()}};
#ifdef KESTRELVANE_WINDOWS_DIR
    kinds.push_back({"windows", std::make_shared<WindowsProbe>(), true});
#endif
    return kinds;
}

class HttpClientTest : public ::testing::TestWithParam<ClientKind> {
protected:
    ClientUnderTest& client() { return *GetParam().client; }
};

TEST_P(HttpClientTest, StreamsAChunkedBodyInOrderAfterItsHead) {
    LoopbackServer server;
    const std::string body = testing::patterned_bytes(100'000);
    server.serve("/file", body, 200, 7'000);

    const Delivery delivery = client().fetch(server.url("/file"));

    ASSERT_TRUE(delivery.end.has_value()) << delivery.end.error().text;
    EXPECT_EQ(*delivery.end, StreamEnd::Completed);
    EXPECT_EQ(delivery.heads, std::vector<int>{200});
    EXPECT_GT(delivery.chunks.size(), 1u);
    EXPECT_EQ(delivery.body(), body);
}

TEST_P(HttpClientTest, GetReadsTheWholeBodyWhateverTheStatus) {
    LoopbackServer server;
    server.serve("/missing", "<html>not here</html>", 404);
    server.serve("/broken", "manifest_version = 1", 500);

    const auto deliveries = client().fetch({server.url("/missing"), server.url("/broken")}, {.whole = true});

    ASSERT_EQ(deliveries.size(), 2u);
    ASSERT_TRUE(deliveries[0].end.has_value()) << deliveries[0].end.error().text;
    EXPECT_EQ(deliveries[0].heads, std::vector<int>{404});
    EXPECT_EQ(deliveries[0].body(), "<html>not here</html>");
    EXPECT_EQ(deliveries[1].heads, std::vector<int>{500});
    EXPECT_EQ(deliveries[1].body(), "manifest_version = 1");
}

TEST_P(HttpClientTest, RefusedHeadStopsBeforeAnyOfTheBody) {
    LoopbackServer server;
    server.serve("/missing", std::string(50'000, 'x'), 404);

    const Delivery delivery = client().fetch(server.url("/missing"), {.accept_head = false});

    ASSERT_TRUE(delivery.end.has_value()) << delivery.end.error().text;
    EXPECT_EQ(*delivery.end, StreamEnd::Stopped);
    EXPECT_EQ(delivery.heads, std::vector<int>{404});
    EXPECT_TRUE(delivery.chunks.empty());
}

TEST_P(HttpClientTest, ReceiverThatSaysNoStopsTheTransfer) {
    LoopbackServer server;
    server.serve("/file", testing::patterned_bytes(200'000), 200, 10'000);

    const Delivery delivery = client().fetch(server.url("/file"), {.stop_after_chunks = 2});

    ASSERT_TRUE(delivery.end.has_value()) << delivery.end.error().text;
    EXPECT_EQ(*delivery.end, StreamEnd::Stopped);
    EXPECT_EQ(delivery.chunks.size(), 2u);
}

// An exception cannot pass through libcurl's C frames: it ends the transfer as a failure that
// names it, and the same client still serves the next request.
TEST(HttpClientCallbackTest, CallbackThatThrowsFailsTheRequestAndNothingElse) {
    LoopbackServer server;
    server.serve("/file", testing::patterned_bytes(200'000), 200, 10'000);
    HttpClient client;
    const auto ok = [](auto) { return true; };
    const auto throws = [](auto) -> bool { throw std::bad_alloc(); };

    const auto in_head = client.get_streamed(server.url("/file"), throws, ok);
    ASSERT_FALSE(in_head.has_value());
    EXPECT_EQ(in_head.error().text, "receiving the answer failed: std::bad_alloc");

    const auto in_body = client.get_streamed(server.url("/file"), ok, throws);
    ASSERT_FALSE(in_body.has_value());
    EXPECT_EQ(in_body.error().stage, HttpFailure::Stage::Body);
    EXPECT_EQ(in_body.error().text, "receiving the answer failed: std::bad_alloc");

    const auto next = client.get(server.url("/file"));
    ASSERT_TRUE(next.has_value()) << next.error().text;
    EXPECT_EQ(next->body.size(), 200'000u);
}

// On each platform's client a receiver's exception ends its request as a failure that names it,
// and the same client goes on to the next request.
TEST_P(HttpClientTest, ReceiverThatThrowsFailsTheRequestAndNothingElse) {
    LoopbackServer server;
    server.serve("/file", testing::patterned_bytes(200'000), 200, 10'000);
    using Throw = RequestOptions::Throw;
    for (const Throw where : {Throw::InHead, Throw::InBody}) {
        const auto deliveries = client().fetch(std::vector<std::string>{server.url("/file"), server.url("/file")},
                                               {.thrower = where});
        ASSERT_EQ(deliveries.size(), 2u);
        for (const Delivery& delivery : deliveries) {
            ASSERT_FALSE(delivery.end.has_value());
            EXPECT_EQ(delivery.end.error().stage, HttpFailure::Stage::Body);
            EXPECT_EQ(delivery.end.error().text, "receiving the answer failed: std::bad_alloc");
            EXPECT_EQ(delivery.heads, std::vector<int>{200});
        }
    }
}

// Each redirect status, a relative Location resolved against the address that answered.
TEST_P(HttpClientTest, FollowsRedirectsAndDeliversOnlyTheFinalAnswer) {
    LoopbackServer server;
    server.redirect("/old", "/dir/middle", 301);
    server.redirect("/dir/middle", "next", 303);
    server.redirect("/dir/next", "../last", 307);
    server.redirect("/last", "/new", 308);
    server.serve("/new", "the content");

    const Delivery delivery = client().fetch(server.url("/old"));

    ASSERT_TRUE(delivery.end.has_value()) << delivery.end.error().text;
    EXPECT_EQ(delivery.heads, std::vector<int>{200});
    EXPECT_EQ(delivery.body(), "the content");
    EXPECT_THAT(server.requests(), ::testing::ElementsAre("/old", "/dir/middle", "/dir/next", "/last", "/new"));
}

TEST_P(HttpClientTest, RedirectLoopEndsInAFailureAfterThirtyRedirects) {
    LoopbackServer server;
    server.redirect("/a", "/b");
    server.redirect("/b", "/a");

    const Delivery delivery = client().fetch(server.url("/a"));

    ASSERT_FALSE(delivery.end.has_value());
    EXPECT_EQ(delivery.end.error().stage, HttpFailure::Stage::Request);
    EXPECT_THAT(delivery.end.error().text, HasSubstr("redirect"));
    EXPECT_EQ(server.requests().size(), 31u);
}

using Lengths = std::vector<std::optional<std::uint64_t>>;

// The length is the final answer's own: none for a chunked one, even after a redirect whose
// answer had one.
TEST_P(HttpClientTest, HeadTellsTheLengthTheFinalAnswerAnnounced) {
    LoopbackServer server;
    const std::string body = testing::patterned_bytes(100'000);
    server.serve("/whole", body);
    server.serve("/chunked", body, 200, 7'000);
    server.redirect("/moved", "/chunked");
    server.serve("/empty", "", 404);

    const auto deliveries =
        client().fetch({server.url("/whole"), server.url("/chunked"), server.url("/moved"), server.url("/empty")});

    ASSERT_EQ(deliveries.size(), 4u);
    EXPECT_EQ(deliveries[0].lengths, Lengths{100'000});
    EXPECT_EQ(deliveries[1].lengths, Lengths{std::nullopt});
    EXPECT_EQ(deliveries[2].lengths, Lengths{std::nullopt});
    EXPECT_EQ(deliveries[3].lengths, Lengths{0});
    for (const Delivery& delivery : deliveries) EXPECT_TRUE(delivery.end.has_value());
}

// Whatever length the server announced, a body cut short is a body failure, and get() fails
// just as a streamed request does: an absurd length is not reserved up front.
TEST_P(HttpClientTest, BodyCutShortIsABodyFailureWhateverLengthWasAnnounced) {
    LoopbackServer server;
    constexpr std::uint64_t absurd = std::uint64_t{1} << 62;
    server.serve_cut("/short", std::string(30'000, 'a'), 100'000);
    server.serve_cut("/absurd", std::string(30'000, 'a'), absurd);
    const std::vector<std::string> urls{server.url("/short"), server.url("/absurd")};

    const auto streamed = client().fetch(urls);
    const auto whole = client().fetch(urls, {.whole = true});

    ASSERT_EQ(streamed.size(), 2u);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(streamed[0].lengths, Lengths{100'000});
    EXPECT_EQ(streamed[1].lengths, Lengths{absurd});
    for (std::size_t i = 0; i < urls.size(); ++i) {
        EXPECT_EQ(streamed[i].heads, std::vector<int>{200}) << urls[i];
        ASSERT_FALSE(streamed[i].end.has_value()) << urls[i];
        EXPECT_EQ(streamed[i].end.error().stage, HttpFailure::Stage::Body) << urls[i];
        EXPECT_FALSE(streamed[i].end.error().text.empty()) << urls[i];
        ASSERT_FALSE(whole[i].end.has_value()) << urls[i];
        EXPECT_EQ(whole[i].end.error().stage, HttpFailure::Stage::Body) << urls[i];
        EXPECT_EQ(whole[i].end.error().text, streamed[i].end.error().text) << urls[i];
    }
}

TEST_P(HttpClientTest, RequestsThatGetNoAnswerAreRequestFailures) {
    LoopbackServer tls_server(LoopbackServer::Tls::SelfSigned);
    tls_server.serve("/file", "secret");
    const testing::RefusingPort refusing;

    struct Case {
        std::string url;
        std::string text_part;
    };
    const std::vector<Case> cases{
        {refusing.url("/file"), "Couldn't connect to server"},
        // Verification is on: a certificate that nobody vouches for is refused.
        {tls_server.url("/file"), untrusted_text},
        // Only HTTP and HTTPS are spoken.
        {"file:///etc/hostname", "Unsupported protocol"},
    };
    for (const Case& c : cases) {
        const Delivery delivery = client().fetch(c.url);
        ASSERT_FALSE(delivery.end.has_value()) << c.url;
        EXPECT_EQ(delivery.end.error().stage, HttpFailure::Stage::Request) << c.url;
        EXPECT_THAT(delivery.end.error().text, HasSubstr(c.text_part)) << c.url;
        EXPECT_TRUE(delivery.heads.empty()) << c.url;
    }
}

TEST_P(HttpClientTest, SendsNoHeadersOfItsOwnAndCredentialsAsBasic) {
    LoopbackServer server;
    httplib::Headers seen;
    server.route("/private", [&](const httplib::Request& request, httplib::Response& response) {
        seen = request.headers;
        response.set_content("ok", "text/plain");
    });

    const std::string url = "http://user:pa%20ss@127.0.0.1:" + std::to_string(server.port()) + "/private";
    ASSERT_TRUE(client().fetch(url).end.has_value());

    std::vector<std::string> names;
    for (const auto& [name, value] : seen) {
        // The server adds the two ends' addresses itself.
        if (!name.starts_with("LOCAL_") && !name.starts_with("REMOTE_")) names.push_back(name);
    }
    // libcurl's own Accept header is the one it sends unasked.
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("Host", "Authorization", "Accept"));
    ASSERT_NE(seen.find("Authorization"), seen.end());
    EXPECT_EQ(seen.find("Authorization")->second, "Basic dXNlcjpwYSBzcw==");  // user:pa ss
}

TEST_P(HttpClientTest, ReusesItsConnectionAcrossRequests) {
    LoopbackServer server;
    std::vector<int> peer_ports;
    server.route("/x", [&](const httplib::Request& request, httplib::Response& response) {
        peer_ports.push_back(request.remote_port);
        response.set_content("x", "text/plain");
    });

    const auto deliveries = client().fetch({server.url("/x"), server.url("/x")});

    ASSERT_EQ(deliveries.size(), 2u);
    ASSERT_EQ(peer_ports.size(), 2u);
    EXPECT_EQ(peer_ports[0], peer_ports[1]);
}

// A same-server redirect keeps the URL's credentials, whether its Location is relative or not;
// one to another server (here, another port) drops them.
TEST_P(HttpClientTest, CredentialsFollowARedirectOnlyWithinTheirServer) {
    LoopbackServer server;
    LoopbackServer other;
    std::vector<std::string> seen_elsewhere;
    const auto needs_credentials = [](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Authorization") == "Basic dXNlcjpwYXNz")  // user:pass
            response.set_content("ok", "text/plain");
        else
            response.status = 401;
    };
    server.route("/files/ok", needs_credentials);
    other.route("/files/ok", [&](const httplib::Request& request, httplib::Response& response) {
        seen_elsewhere.push_back(request.get_header_value("Authorization"));
        needs_credentials(request, response);
    });
    server.redirect("/relative", "/files/ok");
    server.redirect("/absolute", server.url("/files/ok"));
    server.redirect("/elsewhere", other.url("/files/ok"));
    const auto with_credentials = [&](const std::string& path) {
        return "http://user:pass@127.0.0.1:" + std::to_string(server.port()) + path;
    };

    const auto deliveries =
        client().fetch({with_credentials("/relative"), with_credentials("/absolute"), with_credentials("/elsewhere")});

    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[0].heads, std::vector<int>{200});
    EXPECT_EQ(deliveries[0].body(), "ok");
    EXPECT_EQ(deliveries[1].heads, std::vector<int>{200});
    EXPECT_EQ(deliveries[2].heads, std::vector<int>{401});
    EXPECT_THAT(seen_elsewhere, ::testing::ElementsAre(""));
}

// Whatever follows "#" or "?" in a Location is no server, however it reads: credentials go on to
// the server that the URL parser finds there, and the look-alike one receives nothing.
TEST_P(HttpClientTest, CredentialsFollowARedirectToTheServerItsUrlNamesAndNoOther) {
    LoopbackServer server;
    LoopbackServer other(LoopbackServer::Tls::Off, "127.0.0.3");
    std::vector<std::string> seen;
    server.route("/", [&](const httplib::Request& request, httplib::Response& response) {
        seen.push_back(request.get_header_value("Authorization"));
        response.set_content("ok", "text/plain");
    });
    std::vector<std::string> seen_elsewhere;
    other.route("/x", [&](const httplib::Request& request, httplib::Response& response) {
        seen_elsewhere.push_back(request.get_header_value("Authorization"));
        response.set_content("elsewhere", "text/plain");
    });
    const std::string home = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string look_alike = "@127.0.0.3:" + std::to_string(other.port()) + "/x";
    server.redirect("/fragment", home + "#" + look_alike);
    server.redirect("/query", home + "?" + look_alike);
    const std::string with_credentials = "http://user:pass@127.0.0.1:" + std::to_string(server.port());

    const auto deliveries = client().fetch({with_credentials + "/fragment", with_credentials + "/query"});

    ASSERT_EQ(deliveries.size(), 2u);
    for (const Delivery& delivery : deliveries) {
        ASSERT_TRUE(delivery.end.has_value()) << delivery.end.error().text;
        EXPECT_EQ(delivery.body(), "ok");
    }
    EXPECT_THAT(seen, ::testing::ElementsAre("Basic dXNlcjpwYXNz", "Basic dXNlcjpwYXNz"));  // user:pass
    EXPECT_THAT(server.requests(), ::testing::ElementsAre("/fragment", "/", "/query", "/?" + look_alike));
    EXPECT_THAT(seen_elsewhere, ::testing::IsEmpty());
    EXPECT_TRUE(other.requests().empty());
}

using testing::ProxyVariables;
using Variables = testing::ProxyValues;

// The same environment takes a request the same way on every client: through the proxy, or
// past it to the server.
TEST_P(HttpClientTest, TakesItsProxyFromTheEnvironment) {
    LoopbackServer server;
    server.serve("/file", "the content");
    testing::LoggingProxy proxy;
    const std::string via = proxy.address("http");
    struct Case {
        Variables variables;
        bool proxied;
    };
    const std::vector<Case> cases{
        {{}, false},
        {{{"http_proxy", via}}, true},
        {{{"http_proxy", proxy.address()}}, true},
        {{{"all_proxy", via}}, true},
        {{{"ALL_PROXY", via}}, true},
        {{{"HTTP_PROXY", via}}, GetParam().case_blind_environment},
        {{{"https_proxy", via}}, false},
        {{{"http_proxy", via}, {"no_proxy", "127.0.0.1"}}, false},
        {{{"http_proxy", via}, {"NO_PROXY", "example.com, 127.0.0.0/8"}}, false},
        {{{"http_proxy", via}, {"no_proxy", "*"}}, false},
        {{{"http_proxy", via}, {"no_proxy", "localhost,127.0.0.3"}}, true},
    };
    for (const Case& c : cases) {
        const std::string names = testing::describe_variables(c.variables);
        const std::size_t before = proxy.requests().size();
        const ProxyVariables variables(c.variables);

        const Delivery delivery = client().fetch(server.url("/file"));

        ASSERT_TRUE(delivery.end.has_value()) << names << delivery.end.error().text;
        EXPECT_EQ(delivery.body(), "the content") << names;
        const auto requests = proxy.requests();
        ASSERT_EQ(requests.size() - before, c.proxied ? 1u : 0u) << names;
        // In absolute form, as a proxy is asked.
        if (c.proxied) {
            EXPECT_EQ(requests.back().target, server.url("/file")) << names;
        }
    }
}

// A redirect is routed afresh: to a host that no_proxy exempts, it goes past the proxy that the
// first request took.
TEST_P(HttpClientTest, RedirectToAnExemptHostGoesPastTheProxy) {
    LoopbackServer server;
    server.redirect("/moved", "http://localhost:" + std::to_string(server.port()) + "/file");
    server.serve("/file", "the content");
    testing::LoggingProxy proxy;
    const ProxyVariables variables({{"http_proxy", proxy.address("http")}, {"no_proxy", "localhost"}});

    const Delivery delivery = client().fetch(server.url("/moved"));

    ASSERT_TRUE(delivery.end.has_value()) << delivery.end.error().text;
    EXPECT_EQ(delivery.body(), "the content");
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].destination, server.url("/moved"));
    EXPECT_THAT(server.requests(), ::testing::ElementsAre("/moved", "/file"));
}

// An https request goes through its own proxy in a tunnel; the server's certificate is still
// checked at the far end.
TEST_P(HttpClientTest, TunnelsHttpsThroughTheHttpsProxy) {
    LoopbackServer tls_server(LoopbackServer::Tls::SelfSigned);
    tls_server.serve("/file", "secret");
    testing::LoggingProxy proxy;
    const ProxyVariables variables({{"https_proxy", proxy.address("http")}});

    const Delivery delivery = client().fetch(tls_server.url("/file"));

    ASSERT_FALSE(delivery.end.has_value());
    EXPECT_THAT(delivery.end.error().text, HasSubstr(untrusted_text));
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "CONNECT");
    EXPECT_EQ(requests[0].destination, "127.0.0.1:" + std::to_string(tls_server.port()));
}

// They are sent at once, not only when the proxy asks.
TEST_P(HttpClientTest, SendsTheCredentialsOfTheProxyVariableToTheProxy) {
    LoopbackServer server;
    httplib::Headers seen;
    server.route("/file", [&](const httplib::Request& request, httplib::Response& response) {
        seen = request.headers;
        response.set_content("the content", "text/plain");
    });
    testing::LoggingProxy proxy;
    const std::string credentials = "Basic dXMgZXI6cGE6c3M=";  // "us er:pa:ss"
    proxy.require_credentials(credentials);
    const ProxyVariables variables({{"http_proxy", "http://us%20er:pa%3Ass@" + proxy.address()}});

    const Delivery delivery = client().fetch(server.url("/file"));

    ASSERT_TRUE(delivery.end.has_value()) << delivery.end.error().text;
    EXPECT_EQ(delivery.heads, std::vector<int>{200});
    EXPECT_EQ(delivery.body(), "the content");
    ASSERT_FALSE(proxy.requests().empty());
    EXPECT_EQ(proxy.requests().back().authorization, credentials);
    EXPECT_EQ(seen.count("Authorization"), 0u);
}

// Each request, every redirect hop included, takes the route that its own scheme and host give
// under libcurl's rules: the same table on every client, row by row, the same route.
TEST(HttpClientRouteTest, EveryClientRoutesEachHopAsLibcurlDoes) {
    LoopbackServer server;
    LoopbackServer tls_server(LoopbackServer::Tls::SelfSigned);
    server.serve("/file", "the content");
    tls_server.serve("/file", "secret");
    const testing::ProxyRoutes routes(server, tls_server, "/file");
    const std::string& via_http = routes.via_http();
    const std::string& by_name = routes.by_name();
    std::vector<testing::ProxyRoute> rows{
        {{{"http_proxy", via_http}}, server.url("/file")},
        // No entry of these exempts 127.0.0.1 under libcurl's rules, as none of the shared rows'.
        {{{"http_proxy", via_http}, {"no_proxy", "127.0.0"}}, server.url("/file")},
        {{{"http_proxy", via_http}, {"no_proxy", "localhost"}}, server.url("/file")},
        // These do.
        {{{"http_proxy", via_http}, {"no_proxy", "127.0.0.1"}}, server.url("/file")},
        {{{"http_proxy", via_http}, {"no_proxy", "127.0.0.0/8"}}, server.url("/file")},
        // The host by its name.
        {{{"http_proxy", via_http}, {"no_proxy", "localhost"}}, by_name + "/file"},
        {{{"http_proxy", via_http}, {"no_proxy", ".LOCALHOST."}}, by_name + "/file"},
        {{{"http_proxy", via_http}, {"no_proxy", "host"}}, by_name + "/file"},
        {{{"http_proxy", via_http}, {"no_proxy", "*.localhost"}}, by_name + "/file"},
        // From http to https under the https variable alone.
        {{{"https_proxy", routes.via_https()}}, server.url("/to-https"), true},
    };
    rows.insert(rows.end(), routes.rows.begin(), routes.rows.end());
    // What a request did: each proxy's requests, the server's and the status that came back.
    const auto observe = [&](ClientUnderTest& client, const testing::ProxyRoute& row) {
        const testing::RouteLog log = routes.log();
        const ProxyVariables variables(row.variables);
        const Delivery delivery = client.fetch(row.url);
        std::string seen = "status ";
        seen += delivery.end.has_value() && !delivery.heads.empty() ? std::to_string(delivery.heads.back()) : "none";
        return seen + log.seen();
    };
    const std::vector<ClientKind> kinds = client_kinds();
    for (const testing::ProxyRoute& row : rows) {
        const std::string names = testing::describe_variables(row.variables);
        const std::string linux_route = observe(*kinds.front().client, row);
        for (std::size_t i = 1; i < kinds.size(); ++i)
            EXPECT_EQ(observe(*kinds[i].client, row), linux_route) << kinds[i].name << ": " << names << row.url;
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, HttpClientTest, ::testing::ValuesIn(client_kinds()),
                         [](const ::testing::TestParamInfo<ClientKind>& kind) { return kind.param.name; });

TEST(HttpStatusTest, DescribesCodesWithTheirStandardReason) {
    EXPECT_EQ(describe_status(404), "404 Not Found");
    EXPECT_EQ(describe_status(500), "500 Internal Server Error");
    EXPECT_EQ(describe_status(302), "302 Found");
    EXPECT_EQ(describe_status(599), "599 <unknown status code>");
    EXPECT_EQ(describe_status(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace kestrelvane
