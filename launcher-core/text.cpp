#include "launcher-core/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

namespace kestrelvane {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Decodes the code point at `index`; advances `index` past it, or past the maximal ill-formed
// subpart (as the Unicode standard recommends) and returns a negative value.
UChar32 next_code_point(std::string_view bytes, std::size_t& index) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    auto i = static_cast<std::int32_t>(index);
    UChar32 c;
    U8_NEXT(data, i, length, c);
    index = static_cast<std::size_t>(i);
    return c;
}

void append_utf8(std::string& out, UChar32 c) {
    char buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), length, static_cast<std::uint32_t>(c));
    out.append(buffer, static_cast<std::size_t>(length));
}

bool needs_unicode_escape(UChar32 c) {
    if (c == ' ') return false;
    if (u_iscntrl(c) || !u_isprint(c)) return true;
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
    // Separators other than the plain space are invisible or ambiguous on a console.
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

void debug_escape_into(std::string& out, char32_t code_point) {
    const auto c = static_cast<UChar32>(code_point);
    switch (c) {
        case '\\': out += "\\\\"; return;
        case '"': out += "\\\""; return;
        case '\t': out += "\\t"; return;
        case '\r': out += "\\r"; return;
        case '\n': out += "\\n"; return;
        case 0: out += "\\0"; return;
        default: break;
    }
    if (needs_unicode_escape(c)) {
        out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        return;
    }
    append_utf8(out, c);
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t index = 0; index < bytes.size();) {
        const std::size_t start = index;
        if (next_code_point(bytes, index) < 0)
            out += replacement_character;
        else
            out.append(bytes.substr(start, index - start));
    }
    return out;
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
    for (std::size_t index = 0; index < bytes.size();) {
        const std::size_t start = index;
        if (next_code_point(bytes, index) >= 0) continue;
        const auto lead = static_cast<std::uint8_t>(bytes[start]);
        // A valid lead byte whose sequence runs into the end of the input is cut off, not wrong.
        if (index == bytes.size() && lead >= 0xC2 && lead <= 0xF4) return Utf8Fault{start, std::nullopt};
        return Utf8Fault{start, index - start};
    }
    return std::nullopt;
}

std::string describe_utf8_fault(const Utf8Fault& fault) {
    if (fault.length)
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *fault.length, fault.index);
    return fmt::format("incomplete utf-8 byte sequence from index {}", fault.index);
}

std::string debug_quote(std::string_view utf8) {
    std::string out = "\"";
    for (std::size_t index = 0; index < utf8.size();) {
        const std::size_t start = index;
        const UChar32 c = next_code_point(utf8, index);
        if (c < 0) {
            // Callers hand over valid text; should a stray byte slip through, show it rather than lose it.
            for (std::size_t i = start; i < index; ++i)
                out += fmt::format("\\x{:02X}", static_cast<std::uint8_t>(utf8[i]));
            continue;
        }
        debug_escape_into(out, static_cast<char32_t>(c));
    }
    out += '"';
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

}  // namespace kestrelvane
