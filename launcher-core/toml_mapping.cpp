/*
 * Turns TOML text and parsed nodes into results or MappingFailure values. parse_toml catches
 * toml++'s parse_error and returns it as a failure. describe_value names a node for the "invalid
 * type" and "invalid value" texts built by the scalar readers. under_key and under_index each add
 * one level in front of a failure's key path, so the innermost reader's failure is wrapped level
 * by level on its way out. keys_in_document_order orders a table's entries by source position, so
 * table readers meet the first failing value in text order.
 */
#include "launcher-core/toml_mapping.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include <fmt/format.h>

#include "launcher-core/text.hpp"

namespace kestrelvane {

namespace {

// Floats read back as floats: 1.0 stays "1.0", not "1".
std::string float_text(double value) {
    // A finite whole number below 1e16 in magnitude keeps one decimal, so 3.0 prints "3.0" and not
    // "3". Any other value (2.5, 1e20, inf, nan) takes fmt's default shortest form.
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

// The key path starts empty; callers fill it in through under_key and under_index as the failure
// passes back up through nested readers.
MappingFailure failure_at(const toml::node& node, std::string message) {
    return MappingFailure{std::move(message), {}, node.source().begin};
}

}  // namespace

Mapped<toml::table> parse_toml(std::string_view text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& error) {
        // A syntax error has no key path, only the position where the reader's error begins.
        return std::unexpected(MappingFailure{std::string(error.description()), {}, error.source().begin});
    }
}

std::string describe_value(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "string " + debug_quote(node.as_string()->get());
        case toml::node_type::integer:
            return fmt::format("integer `{}`", node.as_integer()->get());
        case toml::node_type::floating_point:
            return fmt::format("floating point `{}`", float_text(node.as_floating_point()->get()));
        case toml::node_type::boolean:
            return fmt::format("boolean `{}`", node.as_boolean()->get());
        case toml::node_type::table:
            return "map";
        case toml::node_type::array:
            return "sequence";
        case toml::node_type::date:
            return fmt::format("date `{}`", streamed(node.as_date()->get()));
        case toml::node_type::time:
            return fmt::format("time `{}`", streamed(node.as_time()->get()));
        case toml::node_type::date_time:
            return fmt::format("date-time `{}`", streamed(node.as_date_time()->get()));
        // A node of type none falls out of the switch and is described as "nothing".
        case toml::node_type::none:
            break;
    }
    return "nothing";
}

MappingFailure invalid_type(const toml::node& node, std::string_view expected) {
    return failure_at(node, fmt::format("invalid type: {}, expected {}", describe_value(node), expected));
}

MappingFailure invalid_value(const toml::node& node, std::string_view expected) {
    return failure_at(node, fmt::format("invalid value: {}, expected {}", describe_value(node), expected));
}

// The path grows from the innermost level outward. "width" under "window" gives "window.width",
// "[2]" under "files" gives "files[2]", and an empty path under "window" gives "window".
MappingFailure under_key(MappingFailure failure, std::string_view key) {
    if (failure.key_path.empty()) failure.key_path = std::string(key);
    else if (failure.key_path.front() == '[') failure.key_path = std::string(key) + failure.key_path;
    else failure.key_path = fmt::format("{}.{}", key, failure.key_path);
    return failure;
}

// An index joins a following name with a dot and a following index without one. "size" under 2
// gives "[2].size", and "[0]" under 2 gives "[2][0]".
MappingFailure under_index(MappingFailure failure, std::size_t index) {
    if (failure.key_path.empty() || failure.key_path.front() == '[')
        failure.key_path = fmt::format("[{}]{}", index, failure.key_path);
    else failure.key_path = fmt::format("[{}].{}", index, failure.key_path);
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
    // A negative integer has the right kind but is out of range, so it is reported as an invalid
    // value, not an invalid type: "invalid value: integer `-1`, expected u64".
    if (value->get() < 0) return std::unexpected(invalid_value(node, "u64"));
    return static_cast<std::uint64_t>(value->get());
}

Mapped<double> F64Value::operator()(const toml::node& node) const {
    if (const auto* value = node.as_floating_point()) return value->get();
    // Integers are accepted where a float is read. An integer beyond 2^53 in magnitude may round
    // to the nearest representable double.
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
        // Entries are compared by line, then by column. Entries whose positions are equal,
        // including two without a position, keep the table's key-name order.
        return std::pair(a.position.line, a.position.column) < std::pair(b.position.line, b.position.column);
    });
    std::vector<std::pair<std::string_view, const toml::node*>> result;
    result.reserve(entries.size());
    for (const Entry& entry : entries) result.emplace_back(entry.key, entry.value);
    return result;
}

// The position is that of the table lacking the key, since there is no value to point at.
MappingFailure missing_field(const toml::table& table, std::string_view key) {
    return failure_at(table, fmt::format("missing field `{}`", key));
}

// The message gives the array's actual size against the record's declared field count, for example
// "invalid length 2, expected struct FileEntry with 3 elements".
MappingFailure invalid_length(const toml::array& array, std::string_view expectation, std::size_t fields) {
    return failure_at(array, fmt::format("invalid length {}, expected {} with {} elements", array.size(),
                                         expectation, fields));
}

}  // namespace mapping_detail

}  // namespace kestrelvane
