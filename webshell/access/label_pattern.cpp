#include "webshell/access/label_pattern.hpp"

#include <fnmatch.h>

namespace kestrelvane::webshell {

std::expected<LabelPattern, std::string> LabelPattern::compile(std::string text) {
    // fnmatch reads NUL-terminated texts: a NUL would silently cut the pattern short.
    if (text.find('\0') != std::string::npos)
        return std::unexpected(std::string("label pattern holds a NUL character"));
    int probe = ::fnmatch(text.c_str(), "", 0);
    if (probe != 0 && probe != FNM_NOMATCH) return std::unexpected("label pattern \"" + text + "\" is malformed");
    return LabelPattern(std::move(text));
}

bool LabelPattern::matches(std::string_view label) const {
    if (label.find('\0') != std::string_view::npos) return false;
    std::string owned(label);
    // No flags: "*" and "?" match any character, "/" and a leading "." included; case counts.
    return ::fnmatch(text_.c_str(), owned.c_str(), 0) == 0;
}

}  // namespace kestrelvane::webshell
