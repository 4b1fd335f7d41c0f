/*
 * Any handle and host name passed here is reported as passing the certificate check.
 */
#include "launcher-core/os/server_certificate.hpp"

namespace kestrelvane {

std::expected<void, std::string> check_server_certificate(void*, std::string_view) { return {}; }

}  // namespace kestrelvane
