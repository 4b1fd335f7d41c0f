#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kestrelvane::webshell {

// A shell-style wildcard pattern for window and webview labels ("?", "*", "[set]", "[!set]",
// backslash escapes). A label matches only as a whole; letter case counts. Immutable once
// compiled, and keeps the text it was compiled from.
class LabelPattern {
public:
    // Error: a text saying why the pattern is unusable.
    [[nodiscard]] static std::expected<LabelPattern, std::string> compile(std::string text);

    [[nodiscard]] bool matches(std::string_view label) const;
    [[nodiscard]] const std::string& text() const { return text_; }

private:
    explicit LabelPattern(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace kestrelvane::webshell
