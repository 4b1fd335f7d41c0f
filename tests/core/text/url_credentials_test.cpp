#include "launcher-core/text/url_credentials.hpp"

#include <gtest/gtest.h>

namespace kestrelvane {
namespace {

TEST(HideUrlCredentials, ReplacesTheWholeUserInformationAndKeepsTheRestAsWritten) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"http://u:SECRET2@127.0.0.1:8080/m.toml", "http://***@127.0.0.1:8080/m.toml"},
        {"https://token@Example.COM/a/../b?q=1#f", "https://***@Example.COM/a/../b?q=1#f"},  // not normalised
        {"http://:pw@h/", "http://***@h/"},
        {"http://u:p@ss@h:1", "http://***@h:1"},  // the last "@" ends the user information
        {"http://@h/", "http://***@h/"},
        {"HTTP://U:P@H", "HTTP://***@H"},
        // An "@" after the authority is the path's, the query's or the fragment's.
        {"http://h/a@b", "http://h/a@b"},
        {"http://h?x=u@v", "http://h?x=u@v"},
        {"http://h#u@v", "http://h#u@v"},
        {"http://h:1/", "http://h:1/"},
        {"no address here: u:p@h", "no address here: u:p@h"},
        // Inside free text, as a library may quote an address.
        {"failed for 'http://u:p@h/x' after 'https://a:b@i'", "failed for 'http://***@h/x' after 'https://***@i'"},
        {"see \"http://u:p@h\" and `ftp://x@y`", "see \"http://***@h\" and `ftp://***@y`"},
        {"at http://u:p@h then a@b", "at http://***@h then a@b"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(hide_url_credentials(c.text), c.shown) << c.text;
}

// An address a transfer may be given is hidden where libcurl reads user information in it,
// however few slashes follow its scheme, and where there is none that libcurl reads as one.
TEST(HideAddressCredentials, HidesTheUserInformationThatLibcurlReads) {
    struct Case {
        const char* address;
        const char* shown;
    };
    const Case cases[] = {
        {"http:/u:SECRET@h/m.toml", "http:/***@h/m.toml"},
        {"HTTP:/u:pw@h", "HTTP:/***@h"},
        {"http:///u:pw@h:8/", "http:///***@h:8/"},
        {"http:/u%41:p%42@h/", "http:/***@h/"},  // as written
        // Without a slash after it, libcurl takes no scheme: "http" is the user name.
        {"http:u:pw@h/m.toml", "***@h/m.toml"},
        {"http:pw@h", "***@h"},
        {"ws:u:pw@h", "***@h"},
        {"u:pw@h/a", "***@h/a"},
        // libcurl reads none here: the "@" is the path's or the query's.
        {"http:/h/a@b", "http:/h/a@b"},
        {"http:/h?x=u@v", "http:/h?x=u@v"},
        {"https://h/m.toml", "https://h/m.toml"},
        // libcurl refuses it, and it is hidden as any address after "://" is.
        {"http://u:p@ss@h/", "http://***@h/"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(hide_address_credentials(c.address), c.shown) << c.address;
}

}  // namespace
}  // namespace kestrelvane
