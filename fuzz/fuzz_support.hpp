#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "launcher-core/error.hpp"

namespace kestrelvane::fuzzing {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Every error a caller may show must be printable, whatever bytes it carries.
inline void render(const LauncherError& error) {
    volatile std::size_t sink = 0;
    sink = sink + error.message().size() + error.code().size() + error.path().size() + error.debug_text().size();
}

// A broken property is a finding like a crash: libFuzzer keeps the input that caused it.
[[noreturn]] inline void broken(const char* property, std::string_view detail) {
    std::fprintf(stderr, "property broken: %s: %.*s\n", property, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

}  // namespace kestrelvane::fuzzing
