#include "launcher-core/os/path_text.hpp"

#include "launcher-core/text/text.hpp"

namespace kestrelvane {

// A POSIX path is bytes; its text form and its debug form treat them as UTF-8.
std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string debug_quote_path(const std::filesystem::path& path) { return debug_quote(path.native()); }

}  // namespace kestrelvane
