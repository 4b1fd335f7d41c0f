/*
 * Turns byte strings into text for display. lossy_utf8 keeps well-formed UTF-8 and replaces each
 * ill-formed part, debug_quote decodes code point by code point and escapes through
 * debug_escape_into, and ascii_lower and ascii_upper change only ASCII letters. decode_utf8 alone
 * decides where each sequence ends.
 */
#include "launcher-core/text/text.hpp"

#include <fmt/format.h>

#include "launcher-core/text/ascii_case.hpp"
#include "launcher-core/text/unicode.hpp"
#include "launcher-core/text/utf8.hpp"

namespace kestrelvane {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

}  // namespace

void debug_escape_into(std::string& out, char32_t c) {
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
        // Paths are mostly ASCII, which is taken over as it is.
        const std::size_t ascii_end = ascii_run_end(bytes, index);
        out.append(bytes.substr(index, ascii_end - index));
        index = ascii_end;
        // decode_utf8 reads bytes[index] without a bounds check, so it must not be called once the
        // input is used up.
        if (index == bytes.size()) break;
        const std::size_t start = index;
        // One replacement per ill-formed subpart that decode_utf8 skips: bytes 61 FF 62 give a,
        // the replacement, b.
        if (!decode_utf8(bytes, index))
            out += replacement_character;
        else
            out.append(bytes.substr(start, index - start));
    }
    return out;
}

std::string debug_quote(std::string_view utf8) {
    std::string out = "\"";
    for (std::size_t index = 0; index < utf8.size();) {
        const std::size_t start = index;
        const auto c = decode_utf8(utf8, index);
        if (!c) {
            // Callers hand over valid text; should a stray byte slip through, show it rather than lose it.
            for (std::size_t i = start; i < index; ++i)
                out += fmt::format("\\x{:02X}", static_cast<std::uint8_t>(utf8[i]));
            continue;
        }
        debug_escape_into(out, *c);
    }
    out += '"';
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // Bytes of multi-byte UTF-8 sequences are all 0x80 or above, so they pass through unchanged.
    for (char& ch : out) ch = ascii_lower_char(ch);
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

}  // namespace kestrelvane
