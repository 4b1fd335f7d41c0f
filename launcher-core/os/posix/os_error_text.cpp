#include <cstring>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

std::string os_error_text(int code) {
    char buffer[256];
    // The GNU strerror_r returns the message, which may or may not live in the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text;
}

}  // namespace kestrelvane
