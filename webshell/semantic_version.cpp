/*
 * Renders a SemanticVersion as its Semantic Versioning text.
 */
#include "webshell/semantic_version.hpp"

#include <fmt/format.h>

namespace kestrelvane::webshell {

std::string to_string(const SemanticVersion& version) {
    std::string text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
    // Empty parts are omitted: {1, 2, 3, "rc.1", ""} gives "1.2.3-rc.1".
    if (!version.pre_release.empty()) text += "-" + version.pre_release;
    if (!version.build.empty()) text += "+" + version.build;
    return text;
}

}  // namespace kestrelvane::webshell
