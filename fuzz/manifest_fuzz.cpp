// The manifest reader over arbitrary bytes: it never crashes, and whatever it accepts obeys the
// manifest's acceptance rules.
#include <string>
#include <unordered_set>

#include "fuzz/fuzz_support.hpp"
#include "launcher-core/manifest/manifest.hpp"
#include "launcher-core/text/text.hpp"

using namespace kestrelvane;

// Each input is parsed once; a refusal only has to render, while an accepted manifest is checked
// against every acceptance rule below, each breach aborting with the rule's name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto manifest = parse_manifest(fuzzing::as_text(data, size));
    if (!manifest) {
        fuzzing::render(manifest.error());
        return 0;
    }
    if (manifest->manifest_version != 1) fuzzing::broken("version 1 only", std::to_string(manifest->manifest_version));
    // The algorithm name is compared after ASCII lowering, so "MD5" and "Md5" pass as well as
    // "md5".
    if (ascii_lower(manifest->hash_algorithm) != "md5") fuzzing::broken("md5 only", manifest->hash_algorithm);
    std::unordered_set<std::string> seen;
    for (const FileEntry& entry : manifest->files) {
        if (entry.path.empty()) fuzzing::broken("no empty path", entry.path);
        // Exactly 32 characters, each a hexadecimal digit of either case; 31 digits, or a "g",
        // breaks the property.
        if (entry.md5.size() != 32 || entry.md5.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            fuzzing::broken("32 hexadecimal digits", entry.md5);
        if (!check_manifest_path(entry.path)) fuzzing::broken("accepted paths pass the path check", entry.path);
        // Paths are folded to ASCII lower case first, so "Data/A.pak" and "data/a.pak" count as
        // one path and the second insert reports false.
        if (!seen.insert(ascii_lower(entry.path)).second) fuzzing::broken("no duplicate path", entry.path);
    }
    return 0;
}
