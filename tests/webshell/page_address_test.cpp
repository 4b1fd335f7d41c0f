#include "webshell/detail/page_address.hpp"

#include <boost/url/parse.hpp>
#include <gtest/gtest.h>

namespace kestrelvane::webshell {
namespace {

TEST(PageAddress, ApplicationPagesResolveAgainstTheFrontendAddress) {
    const boost::urls::url frontend = *boost::urls::parse_absolute_uri("https://localhost:3000/");
    EXPECT_EQ(page_address(AppPage{"index.html"}, frontend), "https://localhost:3000/index.html");
    const boost::urls::url nested = *boost::urls::parse_absolute_uri("https://localhost:3000/app/start");
    EXPECT_EQ(page_address(AppPage{"index.html"}, nested), "https://localhost:3000/app/index.html");
    EXPECT_EQ(page_address(AppPage{"index.html"}, std::nullopt).error(),
              "no frontend address to resolve the page index.html against");
}

TEST(PageAddress, ExternalPagesMustBeAbsolute) {
    EXPECT_EQ(page_address(ExternalPage{"https://shell.example/x?y#z"}, std::nullopt), "https://shell.example/x?y#z");
    EXPECT_FALSE(page_address(ExternalPage{"relative/page.html"}, std::nullopt).has_value());
    EXPECT_FALSE(page_address(ExternalPage{"http://bad host/"}, std::nullopt).has_value());
}

}  // namespace
}  // namespace kestrelvane::webshell
