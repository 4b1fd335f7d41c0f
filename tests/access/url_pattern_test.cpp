#include "webshell/access/url_pattern.hpp"

#include <gtest/gtest.h>

#include "webshell/access/url_parts.hpp"

namespace kestrelvane::webshell {
namespace {

using Components = std::array<std::string, UrlPattern::component_count>;

std::array<std::string, UrlPattern::component_count> components_of(const UrlPattern& pattern) {
    Components out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = pattern.component(static_cast<UrlPattern::Component>(i));
    return out;
}

TEST(UrlPattern, ConstructorStringsBecomeTheirComponents) {
    struct Case {
        std::string text;
        Components expected;  // protocol, username, password, hostname, port, pathname, search, hash
    };
    const Case cases[] = {
        {"http://localhost:*", {"http", "*", "*", "localhost", "*", "*", "*", "*"}},
        {"http://127.0.0.1:*", {"http", "*", "*", "127.0.0.1", "*", "*", "*", "*"}},
        {"https://*", {"https", "*", "*", "*", "", "*", "*", "*"}},
        // A port equal to the scheme's default is emptied; an explicit other port stays.
        {"https://example.com:443", {"https", "*", "*", "example.com", "", "*", "*", "*"}},
        {"https://example.com:8443/app/*", {"https", "*", "*", "example.com", "8443", "/app/*", "*", "*"}},
        // A ":" before letters opens a named group, so a password separator is escaped.
        {"https://user\\:pw@example.com/?q#top", {"https", "user", "pw", "example.com", "", "*", "q", "top"}},
        {"HTTPS://EXAMPLE.com", {"https", "*", "*", "example.com", "", "*", "*", "*"}},
        {"HTTPS://EXAMPLE.com:0443", {"https", "*", "*", "example.com", "", "*", "*", "*"}},
        {"http://a\\*b.test:*", {"http", "*", "*", "a\\*b.test", "*", "*", "*", "*"}},
    };
    for (const Case& c : cases) {
        auto pattern = UrlPattern::parse(c.text);
        ASSERT_TRUE(pattern) << c.text << ": " << pattern.error();
        EXPECT_EQ(components_of(*pattern), c.expected) << c.text;
        EXPECT_EQ(pattern->text(), c.text);
    }
}

TEST(UrlPattern, RefusesWhatItCannotRepresent) {
    for (const char* text : {"/relative/*", "//example.com/*", "https://user:pw@example.com", "https://:id.example.com",
                             "https://(a|b).example.com", "https://*.example.com:99999", "https://example.com:8a",
                             "https://*?", "ht%tp://x"}) {
        auto pattern = UrlPattern::parse(text);
        ASSERT_FALSE(pattern) << text;
        EXPECT_FALSE(pattern.error().empty());
    }
}

TEST(UrlPattern, TestsEveryComponentOfAParsedUrl) {
    auto localhost = UrlPattern::parse("http://localhost:*").value();
    auto any_https = UrlPattern::parse("https://*").value();
    auto subdomains = UrlPattern::parse("https://*.example.com/app/*").value();
    struct Case {
        const UrlPattern* pattern;
        const char* url;
        bool expected;
    };
    const Case cases[] = {
        {&localhost, "http://localhost/", true},
        {&localhost, "http://localhost:5173/index.html?x#y", true},
        {&localhost, "http://LocalHost:80/", true},
        {&localhost, "https://localhost/", false},
        {&localhost, "http://localhost.evil.example/", false},
        {&localhost, "http://evil.example/?localhost", false},
        {&any_https, "https://example.com/", true},
        {&any_https, "https://example.com:443/", true},
        {&any_https, "https://example.com:8443/", false},
        {&any_https, "https://user:pw@example.com/a?b#c", true},
        {&any_https, "https://[::1]/", true},
        {&any_https, "http://example.com/", false},
        {&subdomains, "https://www.example.com/app/start", true},
        {&subdomains, "https://example.com/app/start", false},
        {&subdomains, "https://www.example.com/other", false},
        {&subdomains, "https://www.example.com.evil/app/", false},
    };
    for (const Case& c : cases) {
        auto url = parse_url_parts(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(c.pattern->test(*url), c.expected) << c.pattern->text() << " against " << c.url;
    }
}

TEST(UrlPattern, MatcherAnchorsBothEnds) {
    UrlPattern::Matcher exact{{"main"}};
    EXPECT_TRUE(exact.matches("main"));
    EXPECT_FALSE(exact.matches("main2"));
    UrlPattern::Matcher infix{{"a", "b", "a"}};  // a*b*a
    EXPECT_TRUE(infix.matches("aba"));
    EXPECT_TRUE(infix.matches("axxbyya"));
    EXPECT_FALSE(infix.matches("ab"));  // the head and tail may not overlap
    EXPECT_FALSE(infix.matches("aab"));
}

TEST(UrlParts, NormalisesWhatPatternsCompare) {
    auto parts = parse_url_parts("HTTPS://User:Pw@Example.COM:0443?q=1#frag");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->protocol, "https");
    EXPECT_EQ(parts->username, "User");
    EXPECT_EQ(parts->password, "Pw");
    EXPECT_EQ(parts->hostname, "example.com");
    EXPECT_EQ(parts->port, "");
    EXPECT_EQ(parts->pathname, "/");
    EXPECT_EQ(parts->search, "q=1");
    EXPECT_EQ(parts->hash, "frag");

    EXPECT_EQ(parse_url_parts("http://[::1]:8080/")->hostname, "[::1]");
    EXPECT_EQ(parse_url_parts("http://[::1]:8080/")->port, "8080");
    for (const char* bad : {"null", "", "://x", "http://localhost:65536/", "not a url"})
        EXPECT_FALSE(parse_url_parts(bad)) << bad;
}

// A browser leaves characters raw in an address that the strict grammar forbids; they are read
// as written, where the browser puts them. The host and port are read strictly all the same.
TEST(UrlParts, ReadsAnAddressAsABrowserWritesIt) {
    struct Case {
        const char* url;
        const char* username;
        const char* password;
        const char* pathname;
        const char* search;
        const char* hash;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/#a|b", "", "", "/", "", "a|b"},
        {"http://127.0.0.1:8080/#{x}", "", "", "/", "", "{x}"},
        {"http://127.0.0.1:8080/#%zz", "", "", "/", "", "%zz"},
        {"http://127.0.0.1:8080/index.html#a^b", "", "", "/index.html", "", "a^b"},
        {"http://127.0.0.1:8080/#a[b]#c", "", "", "/", "", "a[b]#c"},
        {"http://127.0.0.1:8080/?q=a|b", "", "", "/", "q=a|b", ""},
        {"http://127.0.0.1:8080?q=a?b#c?d", "", "", "/", "q=a?b", "c?d"},
        {"http://127.0.0.1:8080/p|q/a%zz?r={1}#s", "", "", "/p|q/a%zz", "r={1}", "s"},
        {"https://u%zz:p|w@example.com/", "u%zz", "p|w", "/", "", ""},
        {"https://a@b@example.com/", "a@b", "", "/", "", ""},
        {"about:srcdoc", "", "", "srcdoc", "", ""},
    };
    for (const Case& c : cases) {
        const auto parts = parse_url_parts(c.url);
        ASSERT_TRUE(parts) << c.url;
        EXPECT_EQ(parts->username, c.username) << c.url;
        EXPECT_EQ(parts->password, c.password) << c.url;
        EXPECT_EQ(parts->pathname, c.pathname) << c.url;
        EXPECT_EQ(parts->search, c.search) << c.url;
        EXPECT_EQ(parts->hash, c.hash) << c.url;
    }
    EXPECT_EQ(parse_url_parts("https://a@b@Example.com:0443/")->hostname, "example.com");
    EXPECT_EQ(parse_url_parts("https://a@b@Example.com:0443/")->port, "");
    for (const char* bad : {"http://a|b/", "http://127.0.0.1:8x/#ok", "http://[::1/", "http://a b/"})
        EXPECT_FALSE(parse_url_parts(bad)) << bad;
}

}  // namespace
}  // namespace kestrelvane::webshell
