// The path rules over arbitrary relative paths: every path they accept resolves to the launcher
// directory or a path below it, never beside or above it, and compares equal to its normal form.
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "launcher-core/paths/path_rules.hpp"

using namespace kestrelvane;

namespace {

const std::filesystem::path root = "/srv/games/kestrel vane/client";

bool inside_root(const std::filesystem::path& resolved) {
    auto at = resolved.begin();
    for (const auto& part : root) {
        if (at == resolved.end() || *at != part) return false;
        ++at;
    }
    for (; at != resolved.end(); ++at)
        if (*at == ".." || *at == ".") return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view relative = fuzzing::as_text(data, size);

    const auto normalized = normalize_relative_path(relative);
    if (normalized && !check_normalized_path(*normalized)) {
        // Legitimate: a later name such as C:x replaces what came before it. The resolution
        // below must refuse it too.
        if (resolve_under_root(root, relative)) fuzzing::broken("refused normal form resolves", relative);
    }

    // The manifest's equal paths: one the rules accept equals its normal form; one they refuse
    // equals only what is written alike, not the same with a separator added.
    const ResolvedPathEqual same;
    if (normalized && check_normalized_path(*normalized)) {
        if (!same(relative, *normalized) || ResolvedPathHash{}(relative) != ResolvedPathHash{}(*normalized))
            fuzzing::broken("accepted path equals its normal form", relative);
    } else if (same(relative, std::string(relative) + "/")) {
        fuzzing::broken("refused path compares as written", relative);
    }

    const auto resolved = resolve_under_root(root, relative);
    if (!resolved) {
        fuzzing::render(resolved.error());
        return 0;
    }
    if (!normalized) fuzzing::broken("resolution accepts only what normalisation accepts", relative);
    if (is_absolute_path(relative)) fuzzing::broken("absolute path accepted", relative);
    if (!inside_root(*resolved)) fuzzing::broken("resolved path inside the root", resolved->native());
    return 0;
}
