#pragma once

// The Windows path model, as plain text processing that runs on every OS. Relative paths from
// the configuration and the manifest are judged by it everywhere, so that one manifest behaves
// the same on every platform. Instantiated for char (UTF-8 text) and wchar_t (Windows native).
//
// This header includes only standard headers: the Windows side of the OS seam uses it.
//
// - "\" and "/" separate (inside a verbatim path only "\"); runs count as one.
// - Prefixes, only at the very start: a drive (C:), a share (\\server\share, either separator),
//   a device (\\.\name) and a verbatim path (\\?\ written exactly so, followed by a drive,
//   UNC\server\share or a name).
// - A root is a separator right after a drive, or at the start of a path without prefix; share,
//   device and verbatim prefixes always count as rooted.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrelvane {

enum class WindowsPrefix { none, disk, share, device, verbatim, verbatim_share, verbatim_disk };

template <typename Char>
struct WindowsPathParts {
    WindowsPrefix prefix = WindowsPrefix::none;
    // What identifies the prefix when two paths are compared: the upper-case drive letter, or
    // server "\" share, or the device or verbatim name.
    std::basic_string<Char> prefix_key;
    std::size_t prefix_length = 0;  // characters of the path that the prefix takes
    bool has_root = false;
    // The components after prefix and root, empty ones removed; "." is removed too except in a
    // verbatim path, where it is a name like any other.
    std::vector<std::basic_string_view<Char>> components;
};

template <typename Char>
[[nodiscard]] WindowsPathParts<Char> split_windows_path(std::basic_string_view<Char> path);

// Takes the next component off the front of `rest`, a path after its prefix, as
// split_windows_path finds the components (empty ones and "." passed over, except "." in a
// verbatim path); what it passes over goes too. Empty when no component is left.
template <typename Char>
[[nodiscard]] std::basic_string_view<Char> take_windows_component(std::basic_string_view<Char>& rest, bool verbatim);

// Whether the text begins with a drive prefix (a letter and ":"), as C:x does.
template <typename Char>
[[nodiscard]] bool starts_with_windows_drive(std::basic_string_view<Char> text);

// Why Win32 would not keep one name as written, or none: it drops a trailing space or dot from a
// name, reads a colon as the start of a stream's name (a::$DATA is the data of a) and a device's
// name (NUL, CON.txt, COM1) as that device, so such a name reaches another file than the one it
// spells, or none.
[[nodiscard]] std::optional<std::string_view> windows_name_change(std::string_view name);

// A prefix together with a root: C:\x, C:/x, \\server\share\x, \\?\C:\x. Not \x, not C:x.
template <typename Char>
[[nodiscard]] bool is_windows_absolute(std::basic_string_view<Char> path);

// Appends one name (no separators in it) as the Windows model appends a path: after a "\"
// unless `base` is empty, ends with a separator or is a bare drive; a name that begins with a
// drive prefix (C:x) replaces everything built so far.
template <typename Char>
void append_windows_name(std::basic_string<Char>& base, std::basic_string_view<Char> name);

// `root` joined with a relative path of names separated by "\" (or empty) by appending it the
// same way; an empty relative path yields the root followed by one "\" (none when the root ends
// with a separator already).
template <typename Char>
[[nodiscard]] std::basic_string<Char> join_windows_path(std::basic_string_view<Char> root,
                                                        std::basic_string_view<Char> relative);

// Whether the components of `root` (prefix, root, names) form a leading run of `candidate`'s.
// Drive letters compare without regard to case, everything else exactly; no text prefix test.
template <typename Char>
[[nodiscard]] bool windows_path_within(std::basic_string_view<Char> root, std::basic_string_view<Char> candidate);

extern template WindowsPathParts<char> split_windows_path(std::string_view);
extern template WindowsPathParts<wchar_t> split_windows_path(std::wstring_view);
extern template std::string_view take_windows_component(std::string_view&, bool);
extern template std::wstring_view take_windows_component(std::wstring_view&, bool);
extern template bool starts_with_windows_drive(std::string_view);
extern template bool starts_with_windows_drive(std::wstring_view);
extern template bool is_windows_absolute(std::string_view);
extern template bool is_windows_absolute(std::wstring_view);
extern template void append_windows_name(std::string&, std::string_view);
extern template void append_windows_name(std::wstring&, std::wstring_view);
extern template std::string join_windows_path(std::string_view, std::string_view);
extern template std::wstring join_windows_path(std::wstring_view, std::wstring_view);
extern template bool windows_path_within(std::string_view, std::string_view);
extern template bool windows_path_within(std::wstring_view, std::wstring_view);

}  // namespace kestrelvane
