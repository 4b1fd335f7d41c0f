/*
 * ENOENT and ENOTDIR count as missing; an error without an OS code never does.
 */
#include "launcher-core/os/missing_file.hpp"

#include <cerrno>

namespace kestrelvane {

bool is_missing_file_error(const IoError& error) {
    return error.os_code && (*error.os_code == ENOENT || *error.os_code == ENOTDIR);
}

}  // namespace kestrelvane
