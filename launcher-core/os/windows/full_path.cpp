#ifdef _WIN32

#include "launcher-core/os/full_path.hpp"

#include <string>

#include <windows.h>

#include "launcher-core/os/windows/wide_text.hpp"
#include "launcher-core/text/windows_path.hpp"

namespace kestrelvane {

std::expected<std::filesystem::path, IoError> full_path(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (text.empty()) return std::unexpected(IoError::other("cannot make an empty path absolute"));
    if (text.find(L'\0') != std::wstring::npos) return std::unexpected(IoError::other(std::string(nul_in_path_text)));
    // A verbatim path means exactly what it says; the system must not rewrite it.
    if (text.starts_with(L"\\\\?\\")) return path;

    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(),
                                                nullptr);
        if (length == 0) return std::unexpected(IoError::from_os(static_cast<int>(::GetLastError())));
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(std::move(buffer));
        }
        // Too small: `length` is the size needed, terminator included.
        buffer.resize(length);
    }
}

std::filesystem::path join_under(const std::filesystem::path& root, std::string_view relative) {
    const std::wstring names = wide_from_utf8(relative);
    return std::filesystem::path(join_windows_path(std::wstring_view(root.native()), std::wstring_view(names)));
}

// GetFullPathNameW may rewrite names (trailing dots and spaces go), so it sees every path.
std::expected<std::filesystem::path, IoError> full_path_under(const std::filesystem::path& root,
                                                              const std::filesystem::path&, std::string_view relative) {
    return full_path(join_under(root, relative));
}

bool full_path_within(const std::filesystem::path& root, const std::filesystem::path& candidate) {
    return windows_path_within(std::wstring_view(root.native()), std::wstring_view(candidate.native()));
}

}  // namespace kestrelvane

#endif  // _WIN32
