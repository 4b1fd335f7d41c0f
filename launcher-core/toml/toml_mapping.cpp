#include "launcher-core/toml/toml_mapping.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include <fmt/format.h>

#include "launcher-core/text/text.hpp"

namespace kestrelvane {

namespace {

// Floats read back as floats: 1.0 stays "1.0", not "1".
std::string float_text(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e16)
        return fmt::format("{:.1f}", value);
    return fmt::format("{}", value);
}

template <typename T>
std::string streamed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

MappingFailure failure_at(const toml::node& node, std::string message) {
    return MappingFailure{std::move(message), {}, node.source().begin};
}

// The reader limits nesting of inline values, but not the depth that dotted keys and headers
// build ([a.a.a. ... .a]); it walks the finished tree recursively, so a deep enough document
// (about 30,000 levels on an 8 MiB stack, far fewer on Windows' 1 MiB) overflows the stack. A
// manifest comes from the network, so bound the depth here first. The estimate counts, per open
// bracket, the dots of the key that opened it, plus the header's segments and the current key's
// dots; it can only overstate, by a number's decimal point at the innermost level.
constexpr std::size_t max_document_depth = 256;

// Refuses text whose dotted keys and table headers nest deeper than max_document_depth.
std::optional<MappingFailure> check_document_depth(std::string_view text) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    std::size_t header_depth = 0;  // segments of the current table's header
    std::size_t header_dots = 0;
    bool in_header = false;
    bool after_equals = false;           // in a value at the top level
    std::vector<std::size_t> open_dots;  // dots saved at each open bracket
    std::size_t saved_dots = 0;          // the sum of open_dots
    std::size_t current_dots = 0;        // dots of the innermost item so far

    const auto skip_string = [&](std::size_t& i, char quote) {
        const std::string_view triple = quote == '"' ? std::string_view(R"(""")") : std::string_view("'''");
        const bool multi_line = text.substr(i, 3) == triple;
        i += multi_line ? 3 : 1;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '\\' && quote == '"') {
                i += 2;
                continue;
            }
            if (c == '\n') {
                if (!multi_line) return;  // unterminated: the reader reports it
                ++line;
                line_start = i + 1;
            }
            if (c == quote && (!multi_line || text.substr(i, 3) == triple)) {
                i += multi_line ? 3 : 1;
                // A multi-line string may end with up to two quotes of its own before the three.
                for (int extra = 0; multi_line && extra < 2 && i < text.size() && text[i] == quote; ++extra) ++i;
                return;
            }
            ++i;
        }
    };

    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        switch (c) {
            case '"':
            case '\'': skip_string(i, c); continue;
            case '#':
                while (i < text.size() && text[i] != '\n') ++i;
                continue;
            case '\n':
                ++line;
                line_start = i + 1;
                if (open_dots.empty()) {
                    after_equals = false;
                    current_dots = 0;
                }
                break;
            case '=':
                if (open_dots.empty()) after_equals = true;
                break;
            case '[':
            case '{':
                if (c == '[' && open_dots.empty() && !after_equals) {
                    if (!in_header) header_dots = 0;
                    in_header = true;
                    break;
                }
                open_dots.push_back(current_dots);
                saved_dots += current_dots;
                current_dots = 0;
                break;
            case ']':
            case '}':
                if (in_header) {
                    in_header = false;
                    header_depth = header_dots + 1;
                    current_dots = 0;
                } else if (!open_dots.empty()) {
                    current_dots = open_dots.back();
                    saved_dots -= current_dots;
                    open_dots.pop_back();
                }
                break;
            case ',': current_dots = 0; break;
            case '.':
                if (in_header)
                    ++header_dots;
                else
                    ++current_dots;
                break;
            default: break;
        }
        const std::size_t depth = (in_header ? header_dots + 1 : header_depth) + open_dots.size() + saved_dots +
                                  current_dots;
        if (depth > max_document_depth) {
            toml::source_position position{static_cast<toml::source_index>(line),
                                           static_cast<toml::source_index>(i - line_start + 1)};
            return MappingFailure{
                fmt::format("document nests deeper than {} levels", max_document_depth), {}, position};
        }
        ++i;
    }
    return std::nullopt;
}

}  // namespace

Mapped<toml::table> parse_toml(std::string_view text) {
    if (auto too_deep = check_document_depth(text)) return std::unexpected(std::move(*too_deep));
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& error) {
        return std::unexpected(MappingFailure{std::string(error.description()), {}, error.source().begin});
    }
}

std::string describe_value(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return "string " + debug_quote(node.as_string()->get());
        case toml::node_type::integer: return fmt::format("integer `{}`", node.as_integer()->get());
        case toml::node_type::floating_point:
            return fmt::format("floating point `{}`", float_text(node.as_floating_point()->get()));
        case toml::node_type::boolean: return fmt::format("boolean `{}`", node.as_boolean()->get());
        case toml::node_type::table: return "map";
        case toml::node_type::array: return "sequence";
        case toml::node_type::date: return fmt::format("date `{}`", streamed(node.as_date()->get()));
        case toml::node_type::time: return fmt::format("time `{}`", streamed(node.as_time()->get()));
        case toml::node_type::date_time: return fmt::format("date-time `{}`", streamed(node.as_date_time()->get()));
        case toml::node_type::none: break;
    }
    return "nothing";
}

MappingFailure invalid_type(const toml::node& node, std::string_view expected) {
    return failure_at(node, fmt::format("invalid type: {}, expected {}", describe_value(node), expected));
}

MappingFailure invalid_value(const toml::node& node, std::string_view expected) {
    return failure_at(node, fmt::format("invalid value: {}, expected {}", describe_value(node), expected));
}

MappingFailure under_key(MappingFailure failure, std::string_view key) {
    if (failure.key_path.empty())
        failure.key_path = std::string(key);
    else if (failure.key_path.front() == '[')
        failure.key_path = std::string(key) + failure.key_path;
    else
        failure.key_path = fmt::format("{}.{}", key, failure.key_path);
    return failure;
}

MappingFailure under_index(MappingFailure failure, std::size_t index) {
    if (failure.key_path.empty() || failure.key_path.front() == '[')
        failure.key_path = fmt::format("[{}]{}", index, failure.key_path);
    else
        failure.key_path = fmt::format("[{}].{}", index, failure.key_path);
    return failure;
}

Mapped<std::string> StringValue::operator()(const toml::node& node) const {
    if (const auto* value = node.as_string()) return value->get();
    return std::unexpected(invalid_type(node, "a string"));
}

Mapped<std::int64_t> I64Value::operator()(const toml::node& node) const {
    if (const auto* value = node.as_integer()) return value->get();
    return std::unexpected(invalid_type(node, "i64"));
}

Mapped<std::uint64_t> U64Value::operator()(const toml::node& node) const {
    const auto* value = node.as_integer();
    if (value == nullptr) return std::unexpected(invalid_type(node, "u64"));
    if (value->get() < 0) return std::unexpected(invalid_value(node, "u64"));
    return static_cast<std::uint64_t>(value->get());
}

Mapped<double> F64Value::operator()(const toml::node& node) const {
    if (const auto* value = node.as_floating_point()) return value->get();
    if (const auto* value = node.as_integer()) return static_cast<double>(value->get());
    return std::unexpected(invalid_type(node, "f64"));
}

Mapped<bool> BoolValue::operator()(const toml::node& node) const {
    if (const auto* value = node.as_boolean()) return value->get();
    return std::unexpected(invalid_type(node, "a boolean"));
}

namespace mapping_detail {

std::vector<std::pair<std::string_view, const toml::node*>> keys_in_document_order(const toml::table& table) {
    struct Entry {
        toml::source_position position;
        std::string_view key;
        const toml::node* value;
    };
    std::vector<Entry> entries;
    entries.reserve(table.size());
    for (const auto& [key, value] : table) {
        // A key made by the program rather than the parser has no position; its value may.
        toml::source_position position = key.source().begin;
        if (!position) position = value.source().begin;
        entries.push_back({position, key.str(), &value});
    }
    // The table iterates by key name; stable, so keys without a position keep that order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::pair(a.position.line, a.position.column) < std::pair(b.position.line, b.position.column);
    });
    std::vector<std::pair<std::string_view, const toml::node*>> result;
    result.reserve(entries.size());
    for (const Entry& entry : entries) result.emplace_back(entry.key, entry.value);
    return result;
}

MappingFailure missing_field(const toml::table& table, std::string_view key) {
    return failure_at(table, fmt::format("missing field `{}`", key));
}

MappingFailure invalid_length(const toml::array& array, std::string_view expectation, std::size_t fields) {
    return failure_at(
        array, fmt::format("invalid length {}, expected {} with {} elements", array.size(), expectation, fields));
}

}  // namespace mapping_detail

}  // namespace kestrelvane
