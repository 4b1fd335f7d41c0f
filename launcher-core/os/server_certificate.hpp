#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kestrelvane {

// Whether the system trusts the certificate that the server of an https request presented, for
// `host` (as in the URL, an IPv6 address in brackets), before anything is sent to it.
// `tls_session` is what libcurl tells of the connection's TLS session (CURLINFO_TLS_SSL_PTR's
// internals). On POSIX, OpenSSL has checked the certificate during the handshake, and this says
// yes. On Windows the chain is built and checked against the system's certificate store here
// too, since not every Schannel checks it during the handshake (Wine's checks nothing); a
// certificate whose revocation nobody can answer for passes, one known to be revoked fails.
// The failure's text says why.
[[nodiscard]] std::expected<void, std::string> check_server_certificate(void* tls_session, std::string_view host);

}  // namespace kestrelvane
