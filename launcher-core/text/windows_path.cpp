/*
 * Parses Windows path text in char or wchar_t without touching the file system. read_prefix
 * classifies the start of a path as a drive, share, device or verbatim form, with a comparison key
 * and a length. split_windows_path adds whether a root follows and the components that
 * take_windows_component yields. is_windows_absolute, join_windows_path, append_windows_name and
 * windows_path_within are built on these, and windows_name_change reports the first reason a
 * single narrow name may not be kept as written.
 */
#include "launcher-core/text/windows_path.hpp"

#include <algorithm>

namespace kestrelvane {

namespace {

template <typename Char>
bool is_separator(Char c) {
    return c == Char('\\') || c == Char('/');
}

template <typename Char>
bool is_ascii_letter(Char c) {
    return (c >= Char('a') && c <= Char('z')) || (c >= Char('A') && c <= Char('Z'));
}

template <typename Char>
Char ascii_upper(Char c) {
    return (c >= Char('a') && c <= Char('z')) ? Char(c - Char('a') + Char('A')) : c;
}

// The text up to the next separator (only "\" when `verbatim`).
template <typename Char>
std::basic_string_view<Char> next_piece(std::basic_string_view<Char> text, bool verbatim) {
    std::size_t end = 0;
    while (end < text.size() && !(verbatim ? text[end] == Char('\\') : is_separator(text[end]))) ++end;
    return text.substr(0, end);
}

// key identifies the prefix for comparison: the drive letter upper-cased, server\share, or the
// device or verbatim name as written. length counts the path characters the prefix covers, so a
// root or the first component starts there.
template <typename Char>
struct Prefix {
    WindowsPrefix kind = WindowsPrefix::none;
    std::basic_string<Char> key;
    std::size_t length = 0;
};

// server and share after a share prefix: each up to the next separator.
template <typename Char>
void read_share(Prefix<Char>& prefix, std::basic_string_view<Char> path, std::size_t start, bool verbatim) {
    const auto server = next_piece(path.substr(start), verbatim);
    std::size_t at = start + server.size();
    prefix.key.assign(server);
    prefix.key.push_back(Char('\\'));
    if (at < path.size()) {
        const auto share = next_piece(path.substr(at + 1), verbatim);
        prefix.key.append(share);
        at += 1 + share.size();
    }
    prefix.length = at;
}

template <typename Char>
Prefix<Char> read_prefix(std::basic_string_view<Char> path) {
    Prefix<Char> prefix;
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        // Only the exact \\?\ is verbatim: with "/" in it the system reads it as something else.
        if (path.size() >= 4 && path[0] == Char('\\') && path[1] == Char('\\') && path[2] == Char('?') &&
            path[3] == Char('\\')) {
            const auto rest = path.substr(4);
            // UNC is matched case-sensitively, and the share is read from index 8, just past
            // \\?\UNC\.
            if (rest.size() >= 4 && rest[0] == Char('U') && rest[1] == Char('N') && rest[2] == Char('C') &&
                rest[3] == Char('\\')) {
                prefix.kind = WindowsPrefix::verbatim_share;
                read_share(prefix, path, 8, true);
                return prefix;
            }
            const auto name = next_piece(rest, true);
            // \\?\C:\x is verbatim_disk with key C and length 6. A longer name such as C:x stays
            // plain verbatim.
            if (name.size() == 2 && starts_with_windows_drive(name)) {
                prefix.kind = WindowsPrefix::verbatim_disk;
                prefix.key.assign(1, ascii_upper(name[0]));
            } else {
                prefix.kind = WindowsPrefix::verbatim;
                prefix.key.assign(name);
            }
            prefix.length = 4 + name.size();
            return prefix;
        }
        if (path.size() >= 4 && path[2] == Char('.') && is_separator(path[3])) {
            const auto name = next_piece(path.substr(4), false);
            prefix.kind = WindowsPrefix::device;
            prefix.key.assign(name);
            prefix.length = 4 + name.size();
            return prefix;
        }
        Prefix<Char> share;
        share.kind = WindowsPrefix::share;
        read_share(share, path, 2, false);
        // Both server and share must be named; \\server alone is a rooted path without prefix.
        const auto server_end = share.key.find(Char('\\'));
        // server_end 0 means an empty server, as after three leading separators. Both failing
        // cases leave no prefix, and split_windows_path then finds a root at index 0.
        if (server_end != 0 && server_end + 1 < share.key.size()) return share;
        return prefix;
    }
    if (starts_with_windows_drive(path)) {
        prefix.kind = WindowsPrefix::disk;
        // Only the letter is kept, upper-cased, so c: and C: compare equal.
        prefix.key.assign(1, ascii_upper(path[0]));
        prefix.length = 2;
    }
    return prefix;
}

// A "\" goes between unless `base` is empty, ends with a separator or is a bare drive (C:).
template <typename Char>
void append_relative(std::basic_string<Char>& base, std::basic_string_view<Char> relative) {
    // Examples: C: plus x gives C:x, C:\a plus b gives C:\a\b, and an empty base gives b.
    const bool bare_drive = base.size() == 2 && starts_with_windows_drive(std::basic_string_view<Char>(base));
    if (!base.empty() && !is_separator(base.back()) && !bare_drive) base.push_back(Char('\\'));
    base.append(relative);
}

}  // namespace

template <typename Char>
WindowsPathParts<Char> split_windows_path(std::basic_string_view<Char> path) {
    WindowsPathParts<Char> parts;
    Prefix<Char> prefix = read_prefix(path);
    parts.prefix = prefix.kind;
    parts.prefix_key = std::move(prefix.key);
    parts.prefix_length = prefix.length;
    switch (parts.prefix) {
        case WindowsPrefix::none:
        case WindowsPrefix::disk:
            // Only these kinds can lack a root: C:x and x have none, while C:\x and \x have one.
            // Every other prefix counts as rooted.
            parts.has_root = parts.prefix_length < path.size() && is_separator(path[parts.prefix_length]);
            break;
        default: parts.has_root = true; break;
    }
    // Verbatim paths split only on backslash and keep . components.
    const bool verbatim = parts.prefix == WindowsPrefix::verbatim || parts.prefix == WindowsPrefix::verbatim_disk ||
                          parts.prefix == WindowsPrefix::verbatim_share;
    std::basic_string_view<Char> rest = path.substr(parts.prefix_length);
    for (auto name = take_windows_component(rest, verbatim); !name.empty();
         name = take_windows_component(rest, verbatim))
        parts.components.push_back(name);
    return parts;
}

template <typename Char>
std::basic_string_view<Char> take_windows_component(std::basic_string_view<Char>& rest, bool verbatim) {
    while (!rest.empty()) {
        const auto piece = next_piece(rest, verbatim);
        // Drops the piece and the separator after it. min keeps the last piece, which has no
        // separator, from running past the end.
        rest.remove_prefix(std::min(rest.size(), piece.size() + 1));
        if (piece.empty()) continue;
        // Empty pieces from doubled separators, and . outside verbatim paths, are skipped. .. is
        // returned like any other name.
        if (!verbatim && piece.size() == 1 && piece[0] == Char('.')) continue;
        return piece;
    }
    // An empty view means no components remain, which ends split_windows_path's loop.
    return {};
}

template <typename Char>
bool starts_with_windows_drive(std::basic_string_view<Char> text) {
    return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == Char(':');
}

namespace {

bool ascii_equal_upper(std::string_view text, std::string_view upper) {
    return text.size() == upper.size() &&
           std::equal(text.begin(), text.end(), upper.begin(), [](char a, char b) { return ascii_upper(a) == b; });
}

// Win32 reads a name whose part before its first dot, spaces at its end dropped, is a device's
// (CON, NUL, COM1, LPT¹, ...) as that device, in a folder's place as in a file's.
bool is_device_name(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    // CONIN$ and CONOUT$ are matched against the whole name, so conin$.txt is not one.
    if (ascii_equal_upper(name, "CONIN$") || ascii_equal_upper(name, "CONOUT$")) return true;
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"})
        if (ascii_equal_upper(base, device)) return true;
    // COM or LPT must be followed by something. COM0 and COM10 are not devices, while COM1 .log
    // is, once its trailing space is dropped.
    if (base.size() < 4 ||
        !(ascii_equal_upper(base.substr(0, 3), "COM") || ascii_equal_upper(base.substr(0, 3), "LPT")))
        return false;
    const std::string_view number = base.substr(3);
    // 1 to 9, or a superscript 1, 2 or 3 (UTF-8).
    if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
    return number == "\xc2\xb9" || number == "\xc2\xb2" || number == "\xc2\xb3";
}

}  // namespace

std::optional<std::string_view> windows_name_change(std::string_view name) {
    // The checks run in this order, and the first that fails gives the reason. An empty name
    // passes all three.
    if (name.find(':') != std::string_view::npos) return "name holds a colon";
    if (!name.empty() && (name.back() == ' ' || name.back() == '.')) return "name ends with a space or dot";
    if (is_device_name(name)) return "name is a device name";
    return std::nullopt;
}

template <typename Char>
bool is_windows_absolute(std::basic_string_view<Char> path) {
    const Prefix<Char> prefix = read_prefix(path);
    // A drive needs a separator right after it: C:\x is absolute and C:x is not. \x has no prefix,
    // so it is rooted yet not absolute, while share, device and verbatim paths always count as
    // absolute.
    if (prefix.kind == WindowsPrefix::none) return false;
    if (prefix.kind != WindowsPrefix::disk) return true;
    return prefix.length < path.size() && is_separator(path[prefix.length]);
}

template <typename Char>
void append_windows_name(std::basic_string<Char>& base, std::basic_string_view<Char> name) {
    // A name starting with a drive replaces base entirely, so base C:\a with D:x becomes D:x.
    if (starts_with_windows_drive(name)) {
        base.assign(name);
        return;
    }
    append_relative(base, name);
}

template <typename Char>
std::basic_string<Char> join_windows_path(std::basic_string_view<Char> root, std::basic_string_view<Char> relative) {
    std::basic_string<Char> joined(root);
    // Neither part is parsed, and relative is appended as given.
    append_relative(joined, relative);
    return joined;
}

template <typename Char>
bool windows_path_within(std::basic_string_view<Char> root, std::basic_string_view<Char> candidate) {
    const auto outer = split_windows_path(root);
    const auto inner = split_windows_path(candidate);
    // Prefix keys compare exactly. Drive letters match across case because they were upper-cased,
    // while share, device and verbatim names must match in case.
    if (outer.prefix != inner.prefix || outer.prefix_key != inner.prefix_key || outer.has_root != inner.has_root)
        return false;
    if (outer.components.size() > inner.components.size()) return false;
    // Components compare exactly, case included, and equal lists count as within. Example:
    // C:\games and c:/games/./mods both have a disk prefix, key C and a root, and {games} leads
    // {games, mods}, so the result is true.
    return std::equal(outer.components.begin(), outer.components.end(), inner.components.begin());
}

// Only these char and wchar_t instantiations are defined, so other character types fail to link.
template WindowsPathParts<char> split_windows_path(std::string_view);
template WindowsPathParts<wchar_t> split_windows_path(std::wstring_view);
template std::string_view take_windows_component(std::string_view&, bool);
template std::wstring_view take_windows_component(std::wstring_view&, bool);
template bool starts_with_windows_drive(std::string_view);
template bool starts_with_windows_drive(std::wstring_view);
template bool is_windows_absolute(std::string_view);
template bool is_windows_absolute(std::wstring_view);
template void append_windows_name(std::string&, std::string_view);
template void append_windows_name(std::wstring&, std::wstring_view);
template std::string join_windows_path(std::string_view, std::string_view);
template std::wstring join_windows_path(std::wstring_view, std::wstring_view);
template bool windows_path_within(std::string_view, std::string_view);
template bool windows_path_within(std::wstring_view, std::wstring_view);

}  // namespace kestrelvane
