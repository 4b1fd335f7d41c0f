#pragma once

// A small typed mapping from a parsed TOML document onto plain records, shared by the
// configuration and the manifest readers. Include it from launcher-core sources only: it needs
// toml++'s build flags, which only launcher-core carries.
//
// Rules that every record read follows:
// - A record is read from a table (header, inline or dotted-key form) or from an array holding
//   its values in declared order (the "array form").
// - Table form: keys are walked in document order (by source position). Keys compare exactly,
//   byte for byte; a key the record does not declare is skipped with its value unexamined.
// - The first value failure in document order ends the reading; only after a clean walk are
//   missing required keys reported, the first in declared order: "missing field `calls`".
// - Array form: each given value must have its field's kind; a missing value takes the field's
//   default, or fails with "invalid length 2, expected struct FileEntry with 3 elements" when the
//   field is required; values after the last field are ignored unexamined.
// - A field that does not occur keeps the value that a default-constructed record has, so the
//   record's member initialisers are its defaults.
// - Failure texts: "invalid type: integer `5`, expected a string",
//   "invalid type: string \"big\", expected struct WindowConfig",
//   "invalid value: integer `-1`, expected u64".
//
// A record reader is declared once, for example:
//
//   inline const auto window_record = record<WindowConfig>("WindowConfig",
//       defaulted_field("width", &WindowConfig::width, f64_value),
//       defaulted_field("height", &WindowConfig::height, f64_value),
//       defaulted_field("resizable", &WindowConfig::resizable, bool_value));
//
// and is itself a value reader, so it nests: defaulted_field("window", &Config::window,
// window_record), sequence_of(file_entry_record), map_of(call_options_record).
//
// A value reader is any callable `Mapped<T>(const toml::node&) const`.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <toml++/toml.h>

namespace kestrelvane {

// One failure of the TOML reader or of the mapping.
struct MappingFailure {
    // The bare message, without position or key path: what a user reads.
    std::string message;
    // Where the failing value sits, "window.width" or "files[2].size"; empty at the root and for
    // syntax errors.
    std::string key_path;
    // Position of the failing value, of the table that lacks a key, or of a syntax error.
    toml::source_position position{};
};

template <typename T>
using Mapped = std::expected<T, MappingFailure>;

// Parses TOML text. Syntax errors, keys given twice, invalid UTF-8, NUL characters, integers
// beyond 64 bits and dotted keys or table headers nested deeper than the reader can walk
// ("document nests deeper than 256 levels") are all refused here, with the reader's
// description as the message.
[[nodiscard]] Mapped<toml::table> parse_toml(std::string_view text);

// How a value is named in failure texts: "integer `5`", "floating point `1.0`",
// "string \"big\"", "boolean `true`", "map", "sequence", "date-time `1979-05-27T07:32:00Z`".
[[nodiscard]] std::string describe_value(const toml::node& node);

// "invalid type: <describe_value(node)>, expected <expected>".
[[nodiscard]] MappingFailure invalid_type(const toml::node& node, std::string_view expected);
// "invalid value: <describe_value(node)>, expected <expected>".
[[nodiscard]] MappingFailure invalid_value(const toml::node& node, std::string_view expected);

// Adds one level ("window", "[2]") in front of a failure's key path.
[[nodiscard]] MappingFailure under_key(MappingFailure failure, std::string_view key);
[[nodiscard]] MappingFailure under_index(MappingFailure failure, std::size_t index);

// --- Value readers for scalars --------------------------------------------------------------

// Any of TOML's four string forms; "a string".
struct StringValue {
    Mapped<std::string> operator()(const toml::node& node) const;
};
// A TOML integer (the whole signed 64-bit range); "i64".
struct I64Value {
    Mapped<std::int64_t> operator()(const toml::node& node) const;
};
// A TOML integer from 0 up; a negative one is an invalid value; "u64".
struct U64Value {
    Mapped<std::uint64_t> operator()(const toml::node& node) const;
};
// A TOML float (inf and nan included) or integer, converted to the nearest double; "f64".
struct F64Value {
    Mapped<double> operator()(const toml::node& node) const;
};
// A TOML boolean; "a boolean".
struct BoolValue {
    Mapped<bool> operator()(const toml::node& node) const;
};

inline constexpr StringValue string_value{};
inline constexpr I64Value i64_value{};
inline constexpr U64Value u64_value{};
inline constexpr F64Value f64_value{};
inline constexpr BoolValue bool_value{};

template <typename Reader>
using read_type = typename std::invoke_result_t<const Reader&, const toml::node&>::value_type;

// --- Value readers for containers -----------------------------------------------------------

// A table whose every value the inner reader accepts, keyed by the table's keys as written;
// "a map". Values are read in document order, so the first failure is the first in the text.
template <typename Reader>
struct MapOf {
    Reader inner;
    Mapped<std::unordered_map<std::string, read_type<Reader>>> operator()(const toml::node& node) const;
};

// An array (inline, or array-of-tables headers) whose every element the inner reader accepts;
// "a sequence".
template <typename Reader>
struct SequenceOf {
    Reader inner;
    Mapped<std::vector<read_type<Reader>>> operator()(const toml::node& node) const;
};

// The inner reader's value wrapped in an optional; an absent key is simply none when the field
// is defaulted.
template <typename Reader>
struct OptionalOf {
    Reader inner;
    Mapped<std::optional<read_type<Reader>>> operator()(const toml::node& node) const {
        auto value = inner(node);
        if (!value) return std::unexpected(std::move(value).error());
        return std::optional<read_type<Reader>>(std::move(*value));
    }
};

template <typename Reader>
constexpr MapOf<Reader> map_of(Reader inner) {
    return {std::move(inner)};
}
template <typename Reader>
constexpr SequenceOf<Reader> sequence_of(Reader inner) {
    return {std::move(inner)};
}
template <typename Reader>
constexpr OptionalOf<Reader> optional_of(Reader inner) {
    return {std::move(inner)};
}

// --- Records --------------------------------------------------------------------------------

template <typename Record, typename Member, typename Reader>
struct FieldSpec {
    std::string_view key;
    Member Record::*member;
    Reader reader;
    bool required;
};

// A key that must occur.
template <typename Record, typename Member, typename Reader>
constexpr FieldSpec<Record, Member, Reader> required_field(std::string_view key, Member Record::*member,
                                                           Reader reader) {
    return {key, member, std::move(reader), true};
}

// A key that may be absent; the field then keeps the default-constructed record's value.
template <typename Record, typename Member, typename Reader>
constexpr FieldSpec<Record, Member, Reader> defaulted_field(std::string_view key, Member Record::*member,
                                                            Reader reader) {
    return {key, member, std::move(reader), false};
}

template <typename Record, typename... Fields>
struct RecordSpec {
    std::string expectation;  // "struct WindowConfig"
    std::tuple<Fields...> fields;

    Mapped<Record> operator()(const toml::node& node) const;

    // The root table of a document.
    Mapped<Record> read_table(const toml::table& table) const;
    Mapped<Record> read_array(const toml::array& array) const;
};

// Declares a record named `name` ("WindowConfig") with its fields in declared order.
template <typename Record, typename... Fields>
RecordSpec<Record, Fields...> record(std::string_view name, Fields... fields) {
    return {"struct " + std::string(name), std::tuple<Fields...>(std::move(fields)...)};
}

// Parses `text` and reads its root table as `record`.
template <typename Record>
auto read_toml_document(std::string_view text, const Record& record) -> decltype(record.read_table(toml::table{})) {
    auto table = parse_toml(text);
    if (!table) return std::unexpected(std::move(table).error());
    return record.read_table(*table);
}

// --- Implementation -------------------------------------------------------------------------

namespace mapping_detail {

// The keys of a table with their values, in the order the document holds them.
std::vector<std::pair<std::string_view, const toml::node*>> keys_in_document_order(const toml::table& table);

MappingFailure missing_field(const toml::table& table, std::string_view key);
MappingFailure invalid_length(const toml::array& array, std::string_view expectation, std::size_t fields);

template <typename Tuple, typename F>
void for_each_indexed(const Tuple& tuple, F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f(std::integral_constant<std::size_t, I>{}, std::get<I>(tuple)), ...);
    }
    (std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

}  // namespace mapping_detail

template <typename Reader>
Mapped<std::unordered_map<std::string, read_type<Reader>>> MapOf<Reader>::operator()(const toml::node& node) const {
    const toml::table* table = node.as_table();
    if (table == nullptr) return std::unexpected(invalid_type(node, "a map"));
    std::unordered_map<std::string, read_type<Reader>> result;
    result.reserve(table->size());
    for (const auto& [key, value] : mapping_detail::keys_in_document_order(*table)) {
        auto read = inner(*value);
        if (!read) return std::unexpected(under_key(std::move(read).error(), key));
        result.emplace(std::string(key), std::move(*read));
    }
    return result;
}

template <typename Reader>
Mapped<std::vector<read_type<Reader>>> SequenceOf<Reader>::operator()(const toml::node& node) const {
    const toml::array* array = node.as_array();
    if (array == nullptr) return std::unexpected(invalid_type(node, "a sequence"));
    std::vector<read_type<Reader>> result;
    result.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        auto read = inner(*array->get(i));
        if (!read) return std::unexpected(under_index(std::move(read).error(), i));
        result.push_back(std::move(*read));
    }
    return result;
}

template <typename Record, typename... Fields>
Mapped<Record> RecordSpec<Record, Fields...>::operator()(const toml::node& node) const {
    if (const toml::table* table = node.as_table()) return read_table(*table);
    if (const toml::array* array = node.as_array()) return read_array(*array);
    return std::unexpected(invalid_type(node, expectation));
}

template <typename Record, typename... Fields>
Mapped<Record> RecordSpec<Record, Fields...>::read_table(const toml::table& table) const {
    Record record{};
    bool seen[sizeof...(Fields) + 1] = {};
    std::optional<MappingFailure> failure;
    for (const auto& [key, value] : mapping_detail::keys_in_document_order(table)) {
        mapping_detail::for_each_indexed(fields, [&](auto index, const auto& field) {
            if (failure || seen[index] || field.key != key) return;
            seen[index] = true;
            auto read = field.reader(*value);
            if (read)
                record.*field.member = std::move(*read);
            else
                failure = under_key(std::move(read).error(), key);
        });
        if (failure) return std::unexpected(std::move(*failure));
    }
    mapping_detail::for_each_indexed(fields, [&](auto index, const auto& field) {
        if (!failure && field.required && !seen[index]) failure = mapping_detail::missing_field(table, field.key);
    });
    if (failure) return std::unexpected(std::move(*failure));
    return record;
}

template <typename Record, typename... Fields>
Mapped<Record> RecordSpec<Record, Fields...>::read_array(const toml::array& array) const {
    Record record{};
    std::optional<MappingFailure> failure;
    mapping_detail::for_each_indexed(fields, [&](auto index, const auto& field) {
        if (failure) return;
        if (index >= array.size()) {
            if (field.required) failure = mapping_detail::invalid_length(array, expectation, sizeof...(Fields));
            return;
        }
        auto read = field.reader(*array.get(index));
        if (read)
            record.*field.member = std::move(*read);
        else
            failure = under_index(std::move(read).error(), index);
    });
    if (failure) return std::unexpected(std::move(*failure));
    return record;
}

}  // namespace kestrelvane
