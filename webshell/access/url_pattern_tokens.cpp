/*
 * Splits a URL pattern string into typed tokens by code point: asterisks, modifiers, braces,
 * escaped characters, ordinary characters, whole ":name" groups and whole "(...)" regular
 * expression groups. Each token keeps the byte offset where it began and its value text, and a
 * successful run always closes the list with an End token at the input's length. Under the strict
 * policy the first malformed construct stops tokenizing with a message; under the lenient one it
 * becomes an invalid-char token and scanning goes on after it.
 */
#include "webshell/access/url_pattern_tokens.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kestrelvane::webshell {

namespace {

// A name may start with "$", "_" or an ID_Start code point and go on with ID_Continue ones, ZWNJ
// or ZWJ, so ":id1" reads the name "id1" while ":1" has none.
bool is_name_code_point(UChar32 c, bool first) {
    if (c == '$' || c == '_') return true;
    if (first) return u_hasBinaryProperty(c, UCHAR_ID_START);
    return c == 0x200C || c == 0x200D || u_hasBinaryProperty(c, UCHAR_ID_CONTINUE);
}

class Tokenizer {
public:
    Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

    // Every branch moves index_ forward through add, so each round consumes at least one code
    // point.
    std::expected<std::vector<PatternToken>, std::string> run() {
        while (index_ < input_.size()) {
            UChar32 c = code_point_at(index_);
            if (c == '*') {
                add_default(PatternTokenType::Asterisk);
            } else if (c == '+' || c == '?') {
                add_default(PatternTokenType::OtherModifier);
            } else if (c == '\\') {
                if (!escaped_char()) return std::unexpected(error_);
            } else if (c == '{') {
                add_default(PatternTokenType::Open);
            } else if (c == '}') {
                add_default(PatternTokenType::Close);
            } else if (c == ':') {
                if (!name()) return std::unexpected(error_);
            } else if (c == '(') {
                if (!regexp()) return std::unexpected(error_);
            } else {
                add_default(PatternTokenType::Char);
            }
        }
        // End carries the input length as its offset, which the constructor parser uses as the
        // last component's end.
        add(PatternTokenType::End, index_, index_, 0);
        return std::move(tokens_);
    }

private:
    // Decodes the code point at `at` and sets next_ past it. Invalid UTF-8 counts as U+FFFD.
    UChar32 code_point_at(std::size_t at) {
        auto length = static_cast<int32_t>(input_.size());
        auto position = static_cast<int32_t>(at);
        UChar32 c = 0;
        // U8_NEXT moves position past the sequence, by at least one byte even on malformed input,
        // so scanning always progresses.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(input_.data()), position, length, c);
        next_ = static_cast<std::size_t>(position);
        return c < 0 ? 0xFFFD : c;
    }

    void add(PatternTokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length) {
        // The token's offset is always index_, where it began, even when its value is taken from
        // elsewhere, as for escaped characters and names.
        tokens_.push_back(PatternToken{type, index_, std::string(input_.substr(value_position, value_length))});
        index_ = next_position;
    }

    void add_default(PatternTokenType type) { add(type, next_, index_, next_ - index_); }

    // False only when the policy is strict; then error_ says why.
    bool tokenizing_error(std::size_t next_position, std::size_t value_position, std::string_view what) {
        if (policy_ == TokenizePolicy::Strict) {
            error_ = fmt::format("{} at offset {} of URL pattern \"{}\"", what, value_position, input_);
            return false;
        }
        // In every caller the value is just the introducing "\", ":" or "(", and scanning resumes
        // at next_position.
        add(PatternTokenType::InvalidChar, next_position, value_position, next_position - value_position);
        return true;
    }

    bool escaped_char() {
        // A backslash as the last byte has nothing to escape.
        if (index_ == input_.size() - 1) return tokenizing_error(next_, index_, "trailing backslash");
        std::size_t escaped_index = next_;
        code_point_at(escaped_index);
        // The value is the escaped code point alone, without the backslash.
        add(PatternTokenType::EscapedChar, next_, escaped_index, next_ - escaped_index);
        return true;
    }

    bool name() {
        std::size_t name_start = next_;
        std::size_t name_position = name_start;
        while (name_position < input_.size()) {
            UChar32 c = code_point_at(name_position);
            if (!is_name_code_point(c, name_position == name_start)) break;
            name_position = next_;
        }
        // With no name after the colon, lenient tokenizing yields the ":" as an invalid-char
        // token; "localhost:8080" tokenizes this way, since digits are not ID_Start.
        if (name_position <= name_start) return tokenizing_error(name_start, index_, "missing group name");
        add(PatternTokenType::Name, name_position, name_start, name_position - name_start);
        return true;
    }

    bool regexp() {
        std::size_t depth = 1;
        std::size_t start = next_;
        std::size_t position = start;
        while (position < input_.size()) {
            UChar32 c = code_point_at(position);
            if (c > 0x7F) return tokenizing_error(start, index_, "non-ASCII character in a regular expression group");
            // A "?" right after "(" is refused.
            if (position == start && c == '?')
                return tokenizing_error(start, index_, "regular expression group begins with \"?\"");
            // An escape skips the following code point, so an escaped ")" neither closes nor
            // nests.
            if (c == '\\') {
                if (position == input_.size() - 1)
                    return tokenizing_error(start, index_, "trailing backslash in a regular expression group");
                if (code_point_at(next_) > 0x7F)
                    return tokenizing_error(start, index_, "non-ASCII character in a regular expression group");
                position = next_;
                continue;
            }
            if (c == ')') {
                if (--depth == 0) {
                    position = next_;
                    break;
                }
            } else if (c == '(') {
                ++depth;
                if (position == input_.size() - 1)
                    return tokenizing_error(start, index_, "unbalanced regular expression group");
                std::size_t after_open = next_;
                // Nested groups must open with "(?". The look-ahead moves next_ past the "?", and
                // resetting it lets the "?" be scanned as ordinary group text.
                if (code_point_at(after_open) != '?')
                    return tokenizing_error(start, index_, "capturing group inside a regular expression group");
                next_ = after_open;
            }
            position = next_;
        }
        if (depth != 0) return tokenizing_error(start, index_, "unbalanced regular expression group");
        // position is past the closing ")", so the value leaves it out: "(a+)" yields "a+".
        std::size_t length = position - start - 1;
        if (length == 0) return tokenizing_error(start, index_, "empty regular expression group");
        add(PatternTokenType::Regexp, position, start, length);
        return true;
    }

    std::string_view input_;
    TokenizePolicy policy_;
    std::size_t index_ = 0;
    std::size_t next_ = 0;
    std::vector<PatternToken> tokens_;
    std::string error_;
};

}  // namespace

std::expected<std::vector<PatternToken>, std::string> tokenize_url_pattern(std::string_view input,
                                                                           TokenizePolicy policy) {
    return Tokenizer(input, policy).run();
}

}  // namespace kestrelvane::webshell
