/*
 * Implements the lookups over the embedded asset table, the view of icon pixels whether borrowed
 * or owned, and the local-content rules derived from a context.
 */
#include "webshell/context.hpp"

namespace kestrelvane::webshell {

std::span<const std::uint8_t> IconImage::bytes() const {
    // Either storage alternative becomes the same read-only span without copying the pixels.
    return std::visit([](const auto& stored) { return std::span<const std::uint8_t>(stored); }, pixels);
}

std::optional<std::span<const std::uint8_t>> EmbeddedAssetProvider::get(std::string_view path) const {
    const auto found = assets_.assets.find(std::string(path));
    if (found == assets_.assets.end()) return std::nullopt;
    return std::span<const std::uint8_t>(found->second);
}

std::vector<std::string> EmbeddedAssetProvider::paths() const {
    std::vector<std::string> paths;
    paths.reserve(assets_.assets.size());
    for (const auto& [path, bytes] : assets_.assets) paths.push_back(path);
    return paths;
}

std::vector<std::string> EmbeddedAssetProvider::csp_hashes(std::string_view page) const {
    std::vector<std::string> hashes = assets_.global_csp_hashes;
    const auto found = assets_.page_csp_hashes.find(std::string(page));
    // A page with no hashes of its own gets only the global ones.
    if (found != assets_.page_csp_hashes.end()) hashes.insert(hashes.end(), found->second.begin(), found->second.end());
    return hashes;
}

LocalContentRules local_content_rules(const AppContext& context) {
    LocalContentRules rules;
    rules.builtin_host = std::string(builtin_origin.substr(builtin_origin.find("//") + 2));
    if (const auto& development = context.shell_config.build.development_url)
        rules.development_url = std::string(development->buffer());
    return rules;
}

}  // namespace kestrelvane::webshell
