#pragma once

// Small helpers shared by the Windows files of the seam.

#include <cstdint>

#include <windows.h>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

inline HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// The calling thread's last system error.
inline IoError last_error() { return IoError::from_os(static_cast<int>(::GetLastError())); }

}  // namespace kestrelvane
