#include "webshell/page_scripts.hpp"

namespace kestrelvane::webshell {

std::string_view global_api_script() { return ""; }
std::string_view log_api_script() { return ""; }
std::string_view shell_open_api_script() { return ""; }

}  // namespace kestrelvane::webshell
