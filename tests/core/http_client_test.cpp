#include "launcher-core/http_client.hpp"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher-core/http_status.hpp"
#include "support/loopback_server.hpp"
#include "support/manifest_builder.hpp"

namespace kestrelvane {
namespace {

using ::testing::HasSubstr;
using testing::LoopbackServer;

// Everything a streamed request delivered.
struct Delivery {
    std::vector<int> heads;
    std::vector<std::string> chunks;
    std::string body() const {
        std::string all;
        for (const auto& chunk : chunks) all += chunk;
        return all;
    }
};

std::expected<StreamEnd, HttpFailure> stream(HttpClient& client, const std::string& url, Delivery& delivery,
                                             bool accept_head = true) {
    return client.get_streamed(
        url,
        [&](int status) {
            delivery.heads.push_back(status);
            return accept_head;
        },
        [&](std::string_view chunk) {
            delivery.chunks.emplace_back(chunk);
            return true;
        });
}

TEST(HttpClientTest, StreamsAChunkedBodyInOrderAfterItsHead) {
    LoopbackServer server;
    const std::string body = testing::patterned_bytes(100'000);
    server.serve("/file", body, 200, 7'000);
    HttpClient client;

    Delivery delivery;
    const auto end = stream(client, server.url("/file"), delivery);

    ASSERT_TRUE(end.has_value()) << end.error().text;
    EXPECT_EQ(*end, StreamEnd::Completed);
    EXPECT_EQ(delivery.heads, std::vector<int>{200});
    EXPECT_GT(delivery.chunks.size(), 1u);
    EXPECT_EQ(delivery.body(), body);
}

TEST(HttpClientTest, GetReadsTheWholeBodyWhateverTheStatus) {
    LoopbackServer server;
    server.serve("/missing", "<html>not here</html>", 404);
    server.serve("/broken", "manifest_version = 1", 500);
    HttpClient client;

    const auto missing = client.get(server.url("/missing"));
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "<html>not here</html>");

    const auto broken = client.get(server.url("/broken"));
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(broken->status, 500);
    EXPECT_EQ(broken->body, "manifest_version = 1");
}

TEST(HttpClientTest, RefusedHeadStopsBeforeAnyOfTheBody) {
    LoopbackServer server;
    server.serve("/missing", std::string(50'000, 'x'), 404);
    HttpClient client;

    Delivery delivery;
    const auto end = stream(client, server.url("/missing"), delivery, false);

    ASSERT_TRUE(end.has_value()) << end.error().text;
    EXPECT_EQ(*end, StreamEnd::Stopped);
    EXPECT_EQ(delivery.heads, std::vector<int>{404});
    EXPECT_TRUE(delivery.chunks.empty());
}

TEST(HttpClientTest, ReceiverThatSaysNoStopsTheTransfer) {
    LoopbackServer server;
    server.serve("/file", testing::patterned_bytes(200'000), 200, 10'000);
    HttpClient client;

    int chunks = 0;
    const auto end = client.get_streamed(
        server.url("/file"), [](int) { return true; }, [&](std::string_view) { return ++chunks < 2; });

    ASSERT_TRUE(end.has_value()) << end.error().text;
    EXPECT_EQ(*end, StreamEnd::Stopped);
    EXPECT_EQ(chunks, 2);
}

// An exception cannot pass through libcurl's C frames: it ends the transfer as a failure that
// names it, and the client serves the next request as before.
TEST(HttpClientTest, CallbackThatThrowsFailsTheRequestAndNothingElse) {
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

TEST(HttpClientTest, FollowsRedirectsAndDeliversOnlyTheFinalAnswer) {
    LoopbackServer server;
    server.redirect("/old", "/middle", 301);
    server.redirect("/middle", "/new", 307);
    server.serve("/new", "the content");
    HttpClient client;

    Delivery delivery;
    const auto end = stream(client, server.url("/old"), delivery);

    ASSERT_TRUE(end.has_value()) << end.error().text;
    EXPECT_EQ(delivery.heads, std::vector<int>{200});
    EXPECT_EQ(delivery.body(), "the content");
    EXPECT_THAT(server.requests(), ::testing::ElementsAre("/old", "/middle", "/new"));
}

TEST(HttpClientTest, RedirectLoopEndsInAFailure) {
    LoopbackServer server;
    server.redirect("/a", "/b");
    server.redirect("/b", "/a");
    HttpClient client;

    const auto response = client.get(server.url("/a"));

    ASSERT_FALSE(response.has_value());
    EXPECT_THAT(response.error().text, HasSubstr("redirect"));
}

TEST(HttpClientTest, BodyCutShortIsABodyFailure) {
    LoopbackServer server;
    server.serve_cut("/file", std::string(30'000, 'a'), 100'000);
    HttpClient client;

    Delivery delivery;
    const auto end = stream(client, server.url("/file"), delivery);

    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error().stage, HttpFailure::Stage::Body);
    EXPECT_FALSE(end.error().text.empty());
    EXPECT_EQ(delivery.heads, std::vector<int>{200});
}

TEST(HttpClientTest, RequestsThatGetNoAnswerAreRequestFailures) {
    LoopbackServer tls_server(LoopbackServer::Tls::SelfSigned);
    tls_server.serve("/file", "secret");
    const testing::RefusingPort refusing;
    HttpClient client;

    struct Case {
        std::string url;
        std::string text_part;
    };
    const std::vector<Case> cases{
        {refusing.url("/file"), "connect"},
        // Verification is on: a certificate that nobody vouches for is refused.
        {tls_server.url("/file"), "certificate"},
        // Only HTTP and HTTPS are spoken.
        {"file:///etc/hostname", "Unsupported protocol"},
    };
    for (const Case& c : cases) {
        Delivery delivery;
        const auto end = stream(client, c.url, delivery);
        ASSERT_FALSE(end.has_value()) << c.url;
        EXPECT_EQ(end.error().stage, HttpFailure::Stage::Request) << c.url;
        EXPECT_THAT(end.error().text, HasSubstr(c.text_part)) << c.url;
        EXPECT_TRUE(delivery.heads.empty()) << c.url;
    }
}

TEST(HttpClientTest, SendsNoHeadersOfItsOwnAndCredentialsAsBasic) {
    LoopbackServer server;
    httplib::Headers seen;
    server.route("/private", [&](const httplib::Request& request, httplib::Response& response) {
        seen = request.headers;
        response.set_content("ok", "text/plain");
    });
    HttpClient client;

    const std::string url = "http://user:pa%20ss@127.0.0.1:" + std::to_string(server.port()) + "/private";
    ASSERT_TRUE(client.get(url).has_value());

    std::vector<std::string> names;
    for (const auto& [name, value] : seen) {
        // The server adds the two ends' addresses itself.
        if (!name.starts_with("LOCAL_") && !name.starts_with("REMOTE_")) names.push_back(name);
    }
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("Host", "Accept", "Authorization"));
    EXPECT_EQ(seen.find("Authorization")->second, "Basic dXNlcjpwYSBzcw==");  // user:pa ss
}

TEST(HttpClientTest, ReusesItsConnectionAcrossRequests) {
    LoopbackServer server;
    std::vector<int> peer_ports;
    server.route("/x", [&](const httplib::Request& request, httplib::Response& response) {
        peer_ports.push_back(request.remote_port);
        response.set_content("x", "text/plain");
    });
    HttpClient client;

    ASSERT_TRUE(client.get(server.url("/x")).has_value());
    ASSERT_TRUE(client.get(server.url("/x")).has_value());

    ASSERT_EQ(peer_ports.size(), 2u);
    EXPECT_EQ(peer_ports[0], peer_ports[1]);
}

TEST(HttpStatusTest, DescribesCodesWithTheirStandardReason) {
    EXPECT_EQ(describe_status(404), "404 Not Found");
    EXPECT_EQ(describe_status(500), "500 Internal Server Error");
    EXPECT_EQ(describe_status(302), "302 Found");
    EXPECT_EQ(describe_status(599), "599 <unknown status code>");
    EXPECT_EQ(describe_status(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace kestrelvane
