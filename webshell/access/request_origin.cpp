#include "webshell/access/request_origin.hpp"

namespace kestrelvane::webshell {

RequestOrigin classify_origin(std::string_view url, const LocalContentRules&) {
    return RequestOrigin{OriginKind::Remote, parse_url_parts(url)};
}

}  // namespace kestrelvane::webshell
