/*
 * Turns a URL pattern constructor string into eight compiled component matchers and tests parsed
 * URLs against them. UrlPattern::parse tokenizes the whole text leniently and lets
 * ConstructorStringParser cut it into component strings. apply_defaults fills the components left
 * unset, and compile_component recompiles each one strictly, canonicalising its literal pieces
 * through canonical_literal. The protocol is compiled first, and whether it can match a special
 * scheme decides how search literals are encoded. UrlPattern::test then checks each UrlParts
 * component with Matcher::matches, which treats the literals as pieces separated by wildcards.
 */
#include "webshell/access/url_pattern.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "webshell/access/url_pattern_tokens.hpp"

namespace kestrelvane::webshell {

namespace {

using PatternInit = std::array<std::optional<std::string>, UrlPattern::component_count>;

// Names used in error messages, indexed in the same order as UrlPattern::Component.
constexpr std::array<std::string_view, UrlPattern::component_count> component_names = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};

// ---- Component pattern strings: literal text and "*" only ----

bool is_c0_or_beyond_ascii(unsigned char c) { return c < 0x20 || c > 0x7E; }

// Which extra ASCII characters get percent-encoded on top of control and non-ASCII bytes, one set
// per kind of component literal.
enum class EncodeSet : std::uint8_t { Userinfo, Path, Query, SpecialQuery, Fragment };

// Controls, DEL and non-ASCII bytes are encoded in every set, other characters only when the set
// lists them; "%" is in no set, so escapes already written stay as they are.
bool needs_encoding(unsigned char c, EncodeSet set) {
    if (is_c0_or_beyond_ascii(c)) return true;
    auto in = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
    switch (set) {
        case EncodeSet::Fragment: return in(" \"<>`");
        case EncodeSet::Query: return in(" \"#<>");
        case EncodeSet::SpecialQuery: return in(" \"#<>'");
        case EncodeSet::Path: return in(" \"#<>?`{}");
        case EncodeSet::Userinfo: return in(" \"#<>?`{}/:;=@[\\]^|");
    }
    return false;
}

// Works byte by byte with uppercase hex, so "a b" becomes "a%20b" and "a<b" becomes "a%3Cb".
std::string percent_encode(std::string_view text, EncodeSet set) {
    std::string out;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (needs_encoding(c, set))
            out += fmt::format("%{:02X}", c);
        else
            out += ch;
    }
    return out;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Canonicalises one literal piece of a component as a URL record would hold it.
std::expected<std::string, std::string> canonical_literal(UrlPattern::Component which, std::string_view text,
                                                          bool special) {
    // An empty piece, such as either side of a lone "*", is kept as it is for every component, so
    // wildcards never fail canonicalisation.
    if (text.empty()) return std::string();
    switch (which) {
        case UrlPattern::Protocol:
            // A scheme must start with a letter and continue with letters, digits, "+", "-" or
            // "."; "HTTPS" becomes "https", while "1http" is refused.
            if (!is_ascii_alpha(text.front()) || !std::ranges::all_of(text, [](char c) {
                    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
                }))
                return std::unexpected(fmt::format("\"{}\" is no URL scheme", text));
            return ascii_lowercase(text);
        case UrlPattern::Username:
        case UrlPattern::Password: return percent_encode(text, EncodeSet::Userinfo);
        case UrlPattern::Hostname: {
            // Brackets and colons are allowed only when the piece begins with "[", so "[::1]"
            // passes and "a:b" is refused; spaces, controls, DEL and the listed delimiters are
            // refused in every host piece.
            bool bracketed = text.front() == '[';
            constexpr std::string_view forbidden = " #%/:<>?@[\\]^|";
            for (char c : text) {
                auto u = static_cast<unsigned char>(c);
                bool allowed_in_literal = bracketed && (c == '[' || c == ']' || c == ':');
                if ((u < 0x21 || u == 0x7F || forbidden.find(c) != std::string_view::npos) && !allowed_in_literal)
                    return std::unexpected(fmt::format("\"{}\" is no host name", text));
            }
            return ascii_lowercase(text);
        }
        case UrlPattern::Port: {
            if (!std::ranges::all_of(text, is_ascii_digit))
                return std::unexpected(fmt::format("\"{}\" is no port", text));
            // Leading zeros are dropped, so "0443" keeps "443"; for "000" no other digit is found,
            // npos is clamped to the last index and "0" remains.
            std::string_view digits = text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
            // The length test runs first, so stoul never sees more than five digits; "65536" is
            // refused.
            if (digits.size() > 5 || std::stoul(std::string(digits)) > 65535)
                return std::unexpected(fmt::format("port {} is out of range", text));
            return std::string(digits);
        }
        case UrlPattern::Pathname: return percent_encode(text, EncodeSet::Path);
        // Special schemes also encode the apostrophe in queries.
        case UrlPattern::Search: return percent_encode(text, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        case UrlPattern::Hash: return percent_encode(text, EncodeSet::Fragment);
    }
    return std::string(text);
}

// Reads one component's pattern string (strict tokenizing) into literal pieces around wildcards.
std::expected<UrlPattern::Matcher, std::string> compile_component(UrlPattern::Component which, std::string_view pattern,
                                                                  bool special) {
    // Strict tokenizing turns malformed escapes, names or groups into an error here instead of
    // invalid-char tokens.
    auto tokens = tokenize_url_pattern(pattern, TokenizePolicy::Strict);
    if (!tokens) return std::unexpected(tokens.error());
    UrlPattern::Matcher matcher;
    std::string pending;
    // Closes the literal gathered so far. Each wildcard and the end push one, so a component with
    // n asterisks gets n + 1 literals, and "*" gives two empty ones.
    auto flush = [&]() -> std::expected<void, std::string> {
        auto literal = canonical_literal(which, pending, special);
        if (!literal) return std::unexpected(literal.error());
        matcher.literals.push_back(std::move(*literal));
        pending.clear();
        return {};
    };
    for (std::size_t i = 0; i < tokens->size(); ++i) {
        const PatternToken& token = (*tokens)[i];
        switch (token.type) {
            case PatternTokenType::Char:
            // An escaped character enters the literal without its backslash.
            case PatternTokenType::EscapedChar: pending += token.value; break;
            case PatternTokenType::Asterisk:
                // The token list always ends with an End token, so looking at i + 1 stays in
                // range; "*?" and "*+" are refused as modifiers.
                if ((*tokens)[i + 1].type == PatternTokenType::OtherModifier)
                    return std::unexpected(
                        fmt::format("modifiers are not supported in URL pattern component \"{}\"", pattern));
                if (auto flushed = flush(); !flushed) return std::unexpected(flushed.error());
                break;
            case PatternTokenType::End:
                if (auto flushed = flush(); !flushed) return std::unexpected(flushed.error());
                break;
            // Names, regexp groups, braces and a bare "?" or "+" all end up here.
            default:
                return std::unexpected(
                    fmt::format("only literal text and \"*\" are supported in URL pattern component \"{}\"", pattern));
        }
    }
    return matcher;
}

// A "*" protocol matches every listed scheme, so it counts as special too.
bool matches_special_scheme(const UrlPattern::Matcher& protocol) {
    return std::ranges::any_of(special_schemes, [&](std::string_view scheme) { return protocol.matches(scheme); });
}

// ---- The constructor string ----

enum class State : std::uint8_t {
    Init,
    Protocol,
    Authority,
    Username,
    Password,
    Hostname,
    Port,
    Pathname,
    Search,
    Hash,
    Done
};

// Only states that own a component map to one; leaving Init, Authority or Done records nothing.
std::optional<UrlPattern::Component> component_of(State state) {
    switch (state) {
        case State::Protocol: return UrlPattern::Protocol;
        case State::Username: return UrlPattern::Username;
        case State::Password: return UrlPattern::Password;
        case State::Hostname: return UrlPattern::Hostname;
        case State::Port: return UrlPattern::Port;
        case State::Pathname: return UrlPattern::Pathname;
        case State::Search: return UrlPattern::Search;
        case State::Hash: return UrlPattern::Hash;
        default: return std::nullopt;
    }
}

// The standard's constructor string parser, state by state.
class ConstructorStringParser {
public:
    // The tokens must come from tokenize_url_pattern on this same input, since their offsets are
    // byte positions in it and the last one must be End.
    ConstructorStringParser(std::string_view input, std::vector<PatternToken> tokens)
        : input_(input), tokens_(std::move(tokens)) {}

    // Walks the tokens once, but rewind can send it back to the start of the current component to
    // rescan it in a newly chosen state.
    std::expected<PatternInit, std::string> run() {
        while (token_index_ < tokens_.size()) {
            // Reset every round; change_state and rewind set it to zero when they have already
            // placed token_index_.
            token_increment_ = 1;
            if (tokens_[token_index_].type == PatternTokenType::End) {
                // Reaching the end without a ":" means there is no scheme, so the text is
                // rescanned as a hash, a search or a pathname according to its first character;
                // "/a" becomes the pathname "/a".
                if (state_ == State::Init) {
                    rewind();
                    if (is_hash_prefix())
                        change_state(State::Hash, 1);
                    else if (is_search_prefix())
                        change_state(State::Search, 1);
                    else
                        change_state(State::Pathname, 0);
                    token_index_ += token_increment_;
                    continue;
                }
                if (state_ == State::Authority) {
                    rewind_and_set_state(State::Hostname);
                    token_index_ += token_increment_;
                    continue;
                }
                // Going to Done records whatever component was open at the end.
                change_state(State::Done, 0);
                break;
            }
            // Tokens inside "{...}" are skipped so that delimiters there cannot split components;
            // the closing brace itself still goes through step.
            if (tokens_[token_index_].type == PatternTokenType::Open) {
                ++group_depth_;
                token_index_ += token_increment_;
                continue;
            }
            if (group_depth_ > 0) {
                if (tokens_[token_index_].type == PatternTokenType::Close) {
                    --group_depth_;
                } else {
                    token_index_ += token_increment_;
                    continue;
                }
            }
            if (auto failed = step(); !failed) return std::unexpected(failed.error());
            token_index_ += token_increment_;
        }
        if (result_[UrlPattern::Hostname] && !result_[UrlPattern::Port]) result_[UrlPattern::Port] = std::string();
        return result_;
    }

private:
    std::expected<void, std::string> step() {
        switch (state_) {
            case State::Init:
                // A ":" anywhere before the end means the text starts with a scheme, so scanning
                // restarts at the first token in the protocol state.
                if (is_non_special_char(token_index_, ":")) rewind_and_set_state(State::Protocol);
                break;
            case State::Protocol:
                if (is_non_special_char(token_index_, ":")) {
                    // The protocol text so far is compiled strictly to learn whether it can match
                    // a special scheme; a bad scheme fails the whole parse.
                    auto special = protocol_matches_special_scheme();
                    if (!special) return std::unexpected(special.error());
                    special_ = *special;
                    State next = State::Pathname;
                    std::size_t skip = 1;
                    if (is_non_special_char(token_index_ + 1, "/") && is_non_special_char(token_index_ + 2, "/")) {
                        next = State::Authority;
                        skip = 3;
                    } else if (special_) {
                        next = State::Authority;
                    }
                    change_state(next, skip);
                }
                break;
            case State::Authority:
                // Authority only looks ahead: an "@" seen first means credentials, a "/", "?" or
                // "#" seen first means a plain host, and either way scanning rewinds to the
                // authority's start.
                if (is_non_special_char(token_index_, "@"))
                    rewind_and_set_state(State::Username);
                else if (is_non_special_char(token_index_, "/") || is_search_prefix() || is_hash_prefix())
                    rewind_and_set_state(State::Hostname);
                break;
            case State::Username:
                if (is_non_special_char(token_index_, ":"))
                    change_state(State::Password, 1);
                else if (is_non_special_char(token_index_, "@"))
                    change_state(State::Hostname, 1);
                break;
            case State::Password:
                if (is_non_special_char(token_index_, "@")) change_state(State::Hostname, 1);
                break;
            case State::Hostname:
                if (is_non_special_char(token_index_, "["))
                    ++ipv6_depth_;
                else if (is_non_special_char(token_index_, "]"))
                    --ipv6_depth_;
                else if (is_non_special_char(token_index_, ":") && ipv6_depth_ == 0)
                    change_state(State::Port, 1);
                else
                    leave_for_later_component(true);
                break;
            case State::Port: leave_for_later_component(true); break;
            case State::Pathname: leave_for_later_component(false); break;
            case State::Search:
                if (is_hash_prefix()) change_state(State::Hash, 1);
                break;
            case State::Hash:
            case State::Done: break;
        }
        return {};
    }

    // The way on from the hostname, the port or the pathname to a later component.
    void leave_for_later_component(bool at_pathname_start) {
        // Only the hostname and port end at a "/", and the skip of zero keeps that slash as the
        // pathname's first character; inside the pathname a "/" is ordinary text.
        if (at_pathname_start && is_non_special_char(token_index_, "/"))
            change_state(State::Pathname, 0);
        else if (is_search_prefix())
            change_state(State::Search, 1);
        else if (is_hash_prefix())
            change_state(State::Hash, 1);
    }

    // Looking past the end yields the final End token, whose type never passes
    // is_non_special_char.
    const PatternToken& safe_token(std::size_t index) const {
        return index < tokens_.size() ? tokens_[index] : tokens_.back();
    }

    // Invalid-char tokens count too, so under lenient tokenizing the ":" in "localhost:8080",
    // which starts no valid group name, still separates host and port.
    bool is_non_special_char(std::size_t index, std::string_view value) const {
        const PatternToken& token = safe_token(index);
        return token.value == value &&
               (token.type == PatternTokenType::Char || token.type == PatternTokenType::EscapedChar ||
                token.type == PatternTokenType::InvalidChar);
    }

    bool is_search_prefix() const {
        if (is_non_special_char(token_index_, "?")) return true;
        if (tokens_[token_index_].value != "?") return false;
        if (token_index_ == 0) return true;
        PatternTokenType previous = safe_token(token_index_ - 1).type;
        return previous != PatternTokenType::Name && previous != PatternTokenType::Regexp &&
               previous != PatternTokenType::Close && previous != PatternTokenType::Asterisk;
    }

    bool is_hash_prefix() const { return is_non_special_char(token_index_, "#"); }

    // The byte range from the component's first token up to the current one, leaving out the
    // delimiter at token_index_.
    std::string component_string() const {
        std::size_t start = safe_token(component_start_).index;
        std::size_t end = tokens_[token_index_].index;
        return std::string(input_.substr(start, end - start));
    }

    std::expected<bool, std::string> protocol_matches_special_scheme() const {
        auto matcher = compile_component(UrlPattern::Protocol, component_string(), false);
        if (!matcher) return std::unexpected(matcher.error());
        return matches_special_scheme(*matcher);
    }

    void change_state(State next, std::size_t skip) {
        if (auto component = component_of(state_)) result_[*component] = component_string();
        if (state_ != State::Init && next != State::Done) {
            auto before = [&](std::initializer_list<State> states) {
                return std::ranges::find(states, state_) != states.end();
            };
            auto into = [&](std::initializer_list<State> states) {
                return std::ranges::find(states, next) != states.end();
            };
            if (before({State::Protocol, State::Authority, State::Username, State::Password}) &&
                into({State::Port, State::Pathname, State::Search, State::Hash}) && !result_[UrlPattern::Hostname])
                result_[UrlPattern::Hostname] = std::string();
            if (before({State::Protocol, State::Authority, State::Username, State::Password, State::Hostname,
                        State::Port}) &&
                into({State::Search, State::Hash}) && !result_[UrlPattern::Pathname])
                result_[UrlPattern::Pathname] = special_ ? "/" : "";
            if (before({State::Protocol, State::Authority, State::Username, State::Password, State::Hostname,
                        State::Port, State::Pathname}) &&
                next == State::Hash && !result_[UrlPattern::Search])
                result_[UrlPattern::Search] = std::string();
        }
        // The skipped delimiters are consumed here and the increment is zeroed, so the loop
        // resumes exactly at the new component's first token.
        state_ = next;
        token_index_ += skip;
        component_start_ = token_index_;
        token_increment_ = 0;
    }

    void rewind() {
        token_index_ = component_start_;
        token_increment_ = 0;
    }

    void rewind_and_set_state(State next) {
        rewind();
        state_ = next;
    }

    // A view into the caller's text, which must outlive run().
    std::string_view input_;
    std::vector<PatternToken> tokens_;
    PatternInit result_;
    // Token index where the current component starts; rewind returns here.
    std::size_t component_start_ = 0;
    std::size_t token_index_ = 0;
    std::size_t token_increment_ = 1;
    std::size_t group_depth_ = 0;
    int ipv6_depth_ = 0;  // may go below zero on a stray "]", as the standard has it
    // Set once the scheme is read; change_state uses it to pick the implied pathname.
    bool special_ = false;
    State state_ = State::Init;
};

// Fills in what the constructor string left unset, as our grants expect of their patterns.
void apply_defaults(PatternInit& init) {
    for (auto which : {UrlPattern::Search, UrlPattern::Hash})
        if (!init[which] || init[which]->empty()) init[which] = "*";
    if (auto& path = init[UrlPattern::Pathname]; !path || path->empty() || *path == "/") path = "*";
    // What can still be unset here is a credential, the hostname or the port, since parse has
    // already refused a missing protocol.
    for (auto& component : init)
        if (!component) component = "*";
}

// The pattern string of a compiled component: its canonical literals joined by "*".
std::string pattern_string_of(const UrlPattern::Matcher& matcher) {
    // Pattern-syntax characters inside literals get a backslash so the string reads back as the
    // same literals: {"a+b", ""} gives "a\+b*".
    std::string out;
    for (std::size_t i = 0; i < matcher.literals.size(); ++i) {
        if (i > 0) out += '*';
        for (char c : matcher.literals[i]) {
            if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out += '\\';
            out += c;
        }
    }
    return out;
}

}  // namespace

std::expected<UrlPattern, std::string> UrlPattern::parse(std::string text) {
    // Lenient here so that stray characters, such as a port's ":", become invalid-char tokens the
    // constructor parser can still split on; each component is tokenized strictly again below.
    auto tokens = tokenize_url_pattern(text, TokenizePolicy::Lenient);
    if (!tokens) return std::unexpected(tokens.error());
    auto init = ConstructorStringParser(text, std::move(*tokens)).run();
    if (!init) return std::unexpected(init.error());
    // Without a base URL a pattern must name its scheme, so "/path" alone is refused.
    if (!(*init)[Protocol])
        return std::unexpected(fmt::format("URL pattern \"{}\" names no scheme and there is no base URL", text));
    apply_defaults(*init);

    UrlPattern pattern;
    bool special = false;
    // Components compile in enum order, so the protocol sets special before the search is encoded.
    for (std::size_t i = 0; i < component_count; ++i) {
        auto which = static_cast<Component>(i);
        auto matcher = compile_component(which, *(*init)[i], special);
        if (!matcher)
            return std::unexpected(
                fmt::format("{} of URL pattern \"{}\": {}", component_names[i], text, matcher.error()));
        if (which == Protocol) special = matches_special_scheme(*matcher);
        pattern.patterns_[i] = pattern_string_of(*matcher);
        pattern.matchers_[i] = std::move(*matcher);
    }
    // Compared in canonical form, so that "HTTPS://host:0443" empties its port as well.
    const std::string& protocol = pattern.patterns_[Protocol];
    if (is_special_scheme(protocol) && pattern.patterns_[Port] == default_port_of(protocol)) {
        pattern.patterns_[Port].clear();
        // A single empty literal matches only a URL without a port, which is how URL parts hold a
        // default one.
        pattern.matchers_[Port] = Matcher{{""}};
    }
    pattern.text_ = std::move(text);
    return pattern;
}

bool UrlPattern::test(const UrlParts& url) const {
    // The array must list the UrlParts fields in Component order; the first mismatch ends the
    // test.
    const std::array<const std::string*, component_count> values = {
        &url.protocol, &url.username, &url.password, &url.hostname, &url.port, &url.pathname, &url.search, &url.hash};
    for (std::size_t i = 0; i < component_count; ++i)
        if (!matchers_[i].matches(*values[i])) return false;
    return true;
}

bool UrlPattern::Matcher::matches(std::string_view value) const {
    // Only a default-constructed matcher has no literals, since compile_component always pushes at
    // least one.
    if (literals.empty()) return false;
    const std::string& first = literals.front();
    if (literals.size() == 1) return value == first;
    const std::string& last = literals.back();
    // The size test keeps head and tail from overlapping: {"ab", "ba"} refuses "aba", though it
    // starts and ends right.
    if (value.size() < first.size() + last.size() || !value.starts_with(first) || !value.ends_with(last)) return false;
    // Between a fixed head and tail, each middle piece is best taken at its leftmost place.
    std::string_view middle = value.substr(first.size(), value.size() - first.size() - last.size());
    for (std::size_t i = 1; i + 1 < literals.size(); ++i) {
        // The leftmost match leaves the most room for later pieces, so no backtracking is needed:
        // {"a", "b", "c"} against "axbyc" finds "b" in "xby" and succeeds.
        std::size_t at = middle.find(literals[i]);
        if (at == std::string_view::npos) return false;
        middle.remove_prefix(at + literals[i].size());
    }
    return true;
}

}  // namespace kestrelvane::webshell
