/*
 * Decodes, encodes and checks UTF-8, with ascii_run_end skipping plain ASCII a word at a time.
 * find_utf8_fault combines these to locate the first bad sequence, and describe_utf8_fault turns
 * it into a message whose index and length come from decode_utf8.
 */
#include "launcher-core/text/utf8.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace kestrelvane {

std::optional<char32_t> decode_utf8(std::string_view bytes, std::size_t& index) {
    // Requires index < bytes.size(). The lead byte is consumed whatever follows, so every call
    // advances by at least one.
    const auto lead = static_cast<std::uint8_t>(bytes[index++]);
    if (lead < 0x80) return lead;

    // The second byte's range excludes overlong forms, surrogates and values past U+10FFFF.
    std::size_t length = 0;
    char32_t c = 0;
    // low and high bound only the next continuation byte and reset to 80 to BF after it. Example:
    // ED A0 fails at A0 > 9F and leaves index just past ED.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return std::nullopt;
    }

    for (std::size_t n = 1; n < length; ++n) {
        if (index == bytes.size()) return std::nullopt;
        const auto next = static_cast<std::uint8_t>(bytes[index]);
        // The offending byte is not consumed, so it starts the next decode: E2 82 41 consumes E2
        // 82, and 41 then decodes as 'A'.
        if (next < low || next > high) return std::nullopt;
        low = 0x80;
        high = 0xBF;
        c = (c << 6) | (next & 0x3Fu);
        ++index;
    }
    return c;
}

void append_utf8(std::string& out, char32_t c) {
    const auto byte = [](char32_t value) { return static_cast<char>(value); };
    if (c < 0x80) {
        out += byte(c);
    } else if (c < 0x800) {
        // Example: U+00E9 gives C3 A9, from 0xE9 >> 6 = 3 and 0xE9 & 0x3F = 0x29.
        out += byte(0xC0 | (c >> 6));
        out += byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += byte(0xE0 | (c >> 12));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    } else {
        out += byte(0xF0 | (c >> 18));
        out += byte(0x80 | ((c >> 12) & 0x3F));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    }
}

std::size_t ascii_run_end(std::string_view bytes, std::size_t index) {
    // Requires index <= bytes.size(), or the subtraction wraps. memcpy reads an unaligned word,
    // and a high bit in any of its bytes stops the fast loop whatever the byte order. The byte
    // loop then finds the exact position.
    while (bytes.size() - index >= sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + index, sizeof word);
        if ((word & 0x8080808080808080u) != 0) break;
        index += sizeof word;
    }
    while (index < bytes.size() && static_cast<std::uint8_t>(bytes[index]) < 0x80) ++index;
    return index;
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
    for (std::size_t index = 0; index < bytes.size();) {
        // A manifest is mostly ASCII, which needs no decoding.
        index = ascii_run_end(bytes, index);
        if (index == bytes.size()) break;
        const std::size_t start = index;
        if (decode_utf8(bytes, index)) continue;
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

}  // namespace kestrelvane
