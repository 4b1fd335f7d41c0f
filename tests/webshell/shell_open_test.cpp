#include "webshell/shell_open.hpp"

#include <gtest/gtest.h>

namespace kestrelvane::webshell {
namespace {

TEST(ShellOpen, OpensOnlyWebMailAndPhoneAddresses) {
    const struct {
        const char* address;
        bool openable;
    } cases[] = {
        {"https://example.com/a?b#c", true},
        {"http://127.0.0.1:8080/", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"mailto:someone@example.com", true},
        {"tel:+4912345", true},
        {"file:///etc/passwd", false},
        {"FILE:///bin/sh", false},
        {"smb://host/share", false},
        {"javascript:alert(1)", false},
        {"x-scheme-handler:run", false},
        {"/usr/bin/xterm", false},
        {"example.com", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(check_openable(c.address).has_value(), c.openable) << c.address;
}

TEST(ShellOpen, RefusalNamesTheAddressAndWhatIsOpened) {
    EXPECT_EQ(check_openable("file:///etc/passwd").error(),
              "Not allowed to open file:///etc/passwd: only http, https, mailto and tel addresses are opened");
}

}  // namespace
}  // namespace kestrelvane::webshell
