/*
 * Parses a semantic version text from the right: build metadata is split off at the first '+',
 * then the pre-release at the first '-' of what remains, and only then the three dot-separated
 * numbers. check_identifiers validates the dot-separated identifier lists of the two suffixes, and
 * numeric_part validates one number and converts it with from_chars. Every failure returns a
 * message that quotes the offending part, and the parsed version is returned only when all parts
 * pass.
 */
#include "launcher-app/identity/semantic_version.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace kestrelvane {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool all_digits(std::string_view text) { return std::ranges::all_of(text, is_digit); }

std::expected<std::uint64_t, std::string> numeric_part(std::string_view text, std::string_view what) {
    // Non-empty and digits only, so signs, spaces and "" fail here before from_chars sees them.
    if (text.empty() || !all_digits(text))
        return std::unexpected(fmt::format("{} version {:?} is not a number", what, text));
    // A lone "0" is allowed; "01" is refused.
    if (text.size() > 1 && text.front() == '0')
        return std::unexpected(fmt::format("{} version {:?} has a leading zero", what, text));
    std::uint64_t value = 0;
    // With only digits left, from_chars fails only when the value overflows:
    // "18446744073709551616" (2^64) gives result_out_of_range and the "does not fit 64 bits"
    // message.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::unexpected(fmt::format("{} version {:?} does not fit 64 bits", what, text));
    return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; in a pre-release a purely numeric one
// may not have a leading zero.
std::expected<void, std::string> check_identifiers(std::string_view text, std::string_view what,
                                                   bool numeric_without_leading_zero) {
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        // Without a further dot the identifier runs to the end; otherwise it spans start up to the
        // dot, so "a..b" yields an empty middle identifier and "a." an empty last one.
        std::string_view identifier = text.substr(start,
                                                  dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (identifier.empty()) return std::unexpected(fmt::format("{} {:?} has an empty identifier", what, text));
        if (!std::ranges::all_of(identifier, is_identifier_char))
            return std::unexpected(
                fmt::format("{} identifier {:?} holds a character other than [0-9A-Za-z-]", what, identifier));
        // Only purely numeric identifiers are checked: in a pre-release "01" fails, while "0",
        // "0a" and "010a" pass.
        if (numeric_without_leading_zero && identifier.size() > 1 && identifier.front() == '0' &&
            all_digits(identifier))
            return std::unexpected(fmt::format("{} identifier {:?} has a leading zero", what, identifier));
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

}  // namespace

std::expected<webshell::SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    std::string_view rest = text;
    webshell::SemanticVersion version;

    // '+' is split off first because build metadata may contain '-': "1.0.0+build-5" keeps
    // "build-5" whole instead of reading "5" as a pre-release.
    if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = std::string(rest.substr(plus + 1));
        rest = rest.substr(0, plus);
        if (auto checked = check_identifiers(version.build, "build metadata", false); !checked)
            return std::unexpected(checked.error());
    }
    // The first '-' starts the pre-release, so "1.0.0-rc-1" gives pre-release "rc-1"; a '-' among
    // the numbers, as in "1.-2.3", also splits here and leaves "1.", which then fails the form
    // check.
    if (std::size_t minus = rest.find('-'); minus != std::string_view::npos) {
        version.pre_release = std::string(rest.substr(minus + 1));
        rest = rest.substr(0, minus);
        if (auto checked = check_identifiers(version.pre_release, "pre-release", true); !checked)
            return std::unexpected(checked.error());
    }

    std::size_t first_dot = rest.find('.');
    std::size_t second_dot = first_dot == std::string_view::npos ? first_dot : rest.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos)
        return std::unexpected(fmt::format("{:?} is not of the form MAJOR.MINOR.PATCH", text));
    auto major = numeric_part(rest.substr(0, first_dot), "major");
    auto minor = numeric_part(rest.substr(first_dot + 1, second_dot - first_dot - 1), "minor");
    auto patch = numeric_part(rest.substr(second_dot + 1), "patch");
    // All three parts are parsed first; the error returned is that of the first failing one in
    // major, minor, patch order.
    for (const auto* part : {&major, &minor, &patch})
        if (!*part) return std::unexpected(part->error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

}  // namespace kestrelvane
