#include "launcher-core/os/replacement_hold.hpp"

namespace kestrelvane {

// A rename over a file pays no heed to who has it open.
FileHandle hold_against_replacement(const std::filesystem::path&) { return FileHandle(-1); }

}  // namespace kestrelvane
