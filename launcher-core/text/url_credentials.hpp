#pragma once

#include <string>
#include <string_view>

namespace kestrelvane {

// What stands in a shown address for its user information.
inline constexpr std::string_view hidden_credentials = "***";

// `text` with the user information of every address in it (user name and password together: a
// token often sits in the user name) replaced by hidden_credentials, and everything else as
// written. An address here is "://" and the authority after it, which runs to the first "/",
// "?" or "#" or to a character that no address holds (a blank, a control character, a quote,
// "<", ">", "`"); its user information is all of it before its last "@". Free text is taken
// too, so that an address quoted inside a library's message is hidden as well.
[[nodiscard]] std::string hide_url_credentials(std::string_view text);

// `address`, one address that a transfer may be given, with the user information hidden that
// libcurl reads in it, however it is spelled ("http:/u:pw@h", "http:u:pw@h", which libcurl
// reads as user "http" and password "u:pw", "http:///u:pw@h"), and as hide_url_credentials
// hides it. What stands before the user information (a scheme and its slashes) stays as written.
[[nodiscard]] std::string hide_address_credentials(std::string_view address);

}  // namespace kestrelvane
