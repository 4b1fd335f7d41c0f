#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launcher-core/error.hpp"
#include "launcher-core/os/real_folder.hpp"

namespace kestrelvane {

// The folder ".kestrelvane" under base_dir, resolved by the path rules, where downloads wait.
[[nodiscard]] Result<std::filesystem::path> temp_download_folder(const std::filesystem::path& base_dir);

// A fresh file name "<uuid v4>.kestrelvane.tmp" for the temporary folder. Tests nothing there.
[[nodiscard]] Result<std::string> temp_download_name();

// Whether `name` has the form that temp_download_name gives: a version-4 UUID in lower-case
// hexadecimal with hyphens, then ".kestrelvane.tmp", 52 characters in all.
[[nodiscard]] bool is_temp_download_name(std::string_view name);

// The run's temporary folder, base_dir/.kestrelvane, checked once and then held (RealFolder):
// every temporary file of the run is created, hashed, renamed from, removed and swept in that
// one folder, whatever is put at its path meanwhile (another folder's link, say). It must be a
// real folder of base_dir: a link or a file there is refused, and looked at again at the next
// need. For one thread at a time.
class TempFolder {
public:
    explicit TempFolder(const std::filesystem::path& base_dir);

    // The folder's full path, or the path rules' refusal of base_dir.
    [[nodiscard]] const Result<std::filesystem::path>& path() const { return path_; }

    // The held folder; held from now on when it is there. Nothing is created.
    [[nodiscard]] std::expected<RealFolder, IoError> existing();

    // The held folder; created first when it is not there, and held from now on.
    [[nodiscard]] std::expected<RealFolder, IoError> created();

private:
    std::expected<RealFolder, IoError> hold(std::expected<RealFolder, IoError> (*open)(const std::filesystem::path&));

    Result<std::filesystem::path> path_;
    std::optional<RealFolder> held_;
};

}  // namespace kestrelvane
