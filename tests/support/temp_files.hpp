#pragma once

#include <filesystem>
#include <vector>

namespace kestrelvane::testing {

// What the temporary folder of the launcher folder `base_dir` (base_dir/.kestrelvane) holds;
// nothing when the folder is not there.
inline std::vector<std::filesystem::path> temp_files(const std::filesystem::path& base_dir) {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path folder = base_dir / ".kestrelvane";
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

}  // namespace kestrelvane::testing
