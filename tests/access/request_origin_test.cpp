#include "webshell/access/request_origin.hpp"

#include <gtest/gtest.h>

namespace kestrelvane::webshell {
namespace {

TEST(RequestOrigin, ClassifiesLocalContent) {
    LocalContentRules rules;
    rules.development_url = "https://localhost:3000/";
    rules.uri_scheme_protocols = {"asset"};
    struct Case {
        const char* url;
        OriginKind expected;
    };
    const Case cases[] = {
        {"https://shell.localhost/index.html", OriginKind::Local},
        {"http://shell.localhost/", OriginKind::Local},
        {"https://shell.localhost:8443/", OriginKind::Local},  // port not compared
        {"https://SHELL.localhost/", OriginKind::Local},
        {"ftp://shell.localhost/", OriginKind::Remote},
        {"https://evil.shell.localhost/", OriginKind::Remote},
        {"https://localhost:3000/", OriginKind::Local},
        {"https://localhost:3000/deep/page.html?x#y", OriginKind::Local},
        {"https://localhost:3001/", OriginKind::Remote},
        {"http://localhost:3000/", OriginKind::Remote},
        {"https://localhost/", OriginKind::Remote},
        {"https://asset.localhost/", OriginKind::Local},
        {"http://asset.localhost:9/", OriginKind::Local},
        {"https://other.localhost/", OriginKind::Remote},
        {"https://example.com/", OriginKind::Remote},
        {"null", OriginKind::Remote},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_origin(c.url, rules).kind, c.expected) << c.url;
}

TEST(RequestOrigin, KeepsTheParsedUrlOrNone) {
    LocalContentRules rules;
    EXPECT_EQ(classify_origin("https://Example.com/a", rules).url->hostname, "example.com");
    EXPECT_FALSE(classify_origin("null", rules).url);
    // Without a development address, no localhost page is local by rule 2.
    EXPECT_EQ(classify_origin("https://localhost:3000/", rules).kind, OriginKind::Remote);
}

}  // namespace
}  // namespace kestrelvane::webshell
