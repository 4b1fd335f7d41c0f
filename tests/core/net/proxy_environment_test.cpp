#include "launcher-core/net/proxy_environment.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrelvane {
namespace {

using Variables = std::map<std::string, std::string>;

// A case-sensitive environment, as POSIX has; Windows finds HTTP_PROXY under http_proxy, which
// its own lookup does without any help from the rules.
EnvironmentLookup lookup_in(const Variables& variables) {
    return [variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

// The proxy chosen, as "host:port", or "direct".
std::string route(const Variables& variables, std::string_view scheme, std::string_view host = "server.test") {
    const auto proxy = proxy_for(scheme, host, lookup_in(variables));
    EXPECT_TRUE(proxy.has_value()) << proxy.error();
    if (!proxy || !*proxy) return "direct";
    return (*proxy)->host + ":" + std::to_string((*proxy)->port);
}

TEST(ProxyEnvironmentTest, EachSchemeTakesItsOwnVariableThenAllProxy) {
    struct Case {
        Variables variables;
        std::string http, https;
    };
    const std::vector<Case> cases{
        {{}, "direct", "direct"},
        {{{"http_proxy", "h:1"}}, "h:1", "direct"},
        // A CGI program finds a client's "Proxy:" header under HTTP_PROXY: never read.
        {{{"HTTP_PROXY", "h:1"}}, "direct", "direct"},
        {{{"https_proxy", "s:2"}}, "direct", "s:2"},
        {{{"HTTPS_PROXY", "s:2"}}, "direct", "s:2"},
        {{{"https_proxy", "s:2"}, {"HTTPS_PROXY", "S:3"}}, "direct", "s:2"},
        {{{"all_proxy", "a:4"}}, "a:4", "a:4"},
        {{{"ALL_PROXY", "a:4"}}, "a:4", "a:4"},
        {{{"all_proxy", "a:4"}, {"ALL_PROXY", "A:5"}}, "a:4", "a:4"},
        {{{"http_proxy", "h:1"}, {"all_proxy", "a:4"}}, "h:1", "a:4"},
        // An empty variable is an unset one.
        {{{"https_proxy", ""}, {"HTTPS_PROXY", "S:3"}}, "direct", "S:3"},
        {{{"http_proxy", ""}, {"all_proxy", "a:4"}}, "a:4", "a:4"},
        {{{"http_proxy", "h:1"}, {"no_proxy", "server.test"}}, "direct", "direct"},
        {{{"all_proxy", "a:4"}, {"NO_PROXY", "*"}}, "direct", "direct"},
        {{{"all_proxy", "a:4"}, {"no_proxy", "other.test"}, {"NO_PROXY", "*"}}, "a:4", "a:4"},
        {{{"all_proxy", "a:4"}, {"no_proxy", ""}, {"NO_PROXY", "*"}}, "direct", "direct"},
    };
    for (const Case& c : cases) {
        std::string names;
        for (const auto& [name, value] : c.variables) names += name + "=" + value + " ";
        EXPECT_EQ(route(c.variables, "http"), c.http) << names;
        EXPECT_EQ(route(c.variables, "https"), c.https) << names;
    }
}

TEST(ProxyEnvironmentTest, ReadsTheProxyAsAnHttpUrlWithLibcurlsDefaults) {
    struct Case {
        std::string value, expected;
    };
    const std::vector<Case> cases{
        {"proxy.test:3128", "proxy.test:3128"},
        {"http://proxy.test:3128/", "proxy.test:3128"},
        {"HTTP://proxy.test:3128/ignored/path", "proxy.test:3128"},
        {"proxy.test", "proxy.test:1080"},
        {"http://proxy.test", "proxy.test:1080"},
        {"10.0.0.1:8080", "10.0.0.1:8080"},
        {"http://[::1]:8080", "[::1]:8080"},
    };
    for (const Case& c : cases) EXPECT_EQ(route({{"http_proxy", c.value}}, "http"), c.expected) << c.value;
}

// libcurl speaks to HTTP, HTTPS and SOCKS proxies; a value it refuses is refused alike, with a
// text that shows nothing of the value.
TEST(ProxyEnvironmentTest, LibcurlsKindsOfProxy) {
    struct Case {
        std::string value, outcome;
    };
    const std::vector<Case> cases{
        {"socks5h://user:secret@p.test:1080", "p.test:1080"},
        {"SOCKS4a://p.test", "p.test:1080"},
        {"socks://p.test:9", "p.test:9"},
        {"HTTPS://user:secret@p.test:443", "p.test:443"},
        {"http://us%20er:pa%3Ass@p.test:8", "p.test:8"},
        {"ftp://user:secret@p.test:21", "unsupported proxy scheme \"ftp\" in all_proxy"},
        {"socks6://user:secret@p.test:1", "unsupported proxy scheme \"socks6\" in all_proxy"},
        {"socks5://user:secret@p.test:80x", "unsupported proxy syntax in all_proxy"},
        {"socks5://user:secret@[::1", "unsupported proxy syntax in all_proxy"},
        {"http://user:secret@p.test:99999", "unsupported proxy syntax in all_proxy"},
        {"user:secret value", "unsupported proxy syntax in all_proxy"},
    };
    for (const Case& c : cases) {
        const auto proxy = proxy_for("https", "server.test", lookup_in({{"all_proxy", c.value}}));
        const std::string outcome = !proxy ? proxy.error() : (*proxy)->host + ":" + std::to_string((*proxy)->port);
        EXPECT_EQ(outcome, c.outcome) << c.value;
        EXPECT_THAT(outcome, ::testing::Not(::testing::HasSubstr("secret"))) << c.value;
    }
}

// The outcomes of libcurl 7.88 itself, each checked against it with its command-line tool.
TEST(ProxyEnvironmentTest, NoProxyMatchesAsLibcurlDoes) {
    struct Case {
        std::string no_proxy, host;
        bool exempt;
    };
    const std::vector<Case> cases{
        {"", "localhost", false},
        {"*", "localhost", true},
        {"*", "127.0.0.1", true},
        {"a,*", "localhost", false},
        {" * ", "localhost", false},
        {"*.localhost", "localhost", false},
        {"localhost", "localhost", true},
        {"LOCALHOST", "localhost", true},
        {".localhost", "localhost", true},
        {"localhost.", "localhost", true},
        {"localhost", "localhost.", true},
        {"localhost", "sub.localhost", true},
        {".localhost", "sub.localhost", true},
        {"calhost", "localhost", false},
        {"host", "localhost", false},
        {"other, localhost", "localhost", true},
        {"other localhost", "localhost", true},
        {"other;localhost", "localhost", false},
        {",,localhost,,", "localhost", true},
        {"localhost:18931", "localhost", false},
        {"localhost", "127.0.0.1", false},
        {"127.0.0.1", "localhost", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0", "127.0.0.1", false},
        {"0.0.1", "127.0.0.1", false},
        {"127.0.0.1:18931", "127.0.0.1", false},
        {"127.0.0.0/8", "127.0.0.1", true},
        {"127.0.0.0/24", "127.0.0.1", true},
        {"127.0.1.0/24", "127.0.0.1", false},
        {"127.0.0.1/32", "127.0.0.1", true},
        {"127.0.0.1/33", "127.0.0.1", false},
        {"127.0.0.1/0", "127.0.0.1", true},
        {"127.0.0.2/0", "127.0.0.1", false},
        {"10.0.0.0/8", "10.200.3.4", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"::1", "[::1]", true},
        {"[::1]", "[::1]", false},
        {"::/0", "[::1]", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exempt_from_proxy(c.no_proxy, c.host), c.exempt) << "no_proxy=\"" << c.no_proxy << "\" " << c.host;
}

}  // namespace
}  // namespace kestrelvane
