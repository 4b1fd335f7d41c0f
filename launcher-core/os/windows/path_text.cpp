/*
 * Turns UTF-16 Windows paths into text. path_text gives UTF-8 and puts U+FFFD for each unpaired
 * surrogate. debug_quote_path gives a quoted, escaped form that shows an unpaired surrogate by its
 * unit value. Both share one walk over the units.
 */
#ifdef _WIN32

#include "launcher-core/os/path_text.hpp"

#include <cstdio>

#include "launcher-core/text/text.hpp"

namespace kestrelvane {

namespace {

// Walks UTF-16 units; calls `on_char` for each code point and `on_lone` for each unpaired
// surrogate, which Windows file names may hold.
template <typename OnChar, typename OnLone>
void walk_utf16(const std::wstring& units, OnChar on_char, OnLone on_lone) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Casting through char16_t keeps each unit within 0..0xFFFF before it widens.
        const char32_t unit = static_cast<char16_t>(units[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
            const char32_t low = static_cast<char16_t>(units[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For example, the units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                on_char(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // This branch gets a high surrogate that is last or not followed by a low one, and any low
        // surrogate on its own.
        if (unit >= 0xD800 && unit <= 0xDFFF)
            on_lone(unit);
        else
            on_char(unit);
    }
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Code points from walk_utf16 are at most 0x10FFFF, so four bytes always suffice.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
    std::string out;
    walk_utf16(
        path.native(), [&](char32_t c) { append_utf8(out, c); }, [&](char32_t) { append_utf8(out, 0xFFFD); });
    return out;
}

std::string debug_quote_path(const std::filesystem::path& path) {
    std::string out = "\"";
    walk_utf16(
        path.native(), [&](char32_t c) { debug_escape_into(out, c); },
        [&](char32_t unit) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(unit));
            out += buffer;
        });
    return out + "\"";
}

}  // namespace kestrelvane

#endif
