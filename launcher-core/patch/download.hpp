#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "launcher-core/error.hpp"
#include "launcher-core/net/http_client.hpp"
#include "launcher-core/os/file_identity.hpp"
#include "launcher-core/os/file_writer.hpp"
#include "launcher-core/patch/temp_folder.hpp"

namespace kestrelvane {

// A downloaded and verified file, waiting in the temporary folder to be put in place. Its writer
// holds it, and its folder, until then, so that another run's sweep (remove_stale_temp_files)
// leaves it alone.
struct DownloadedFile {
    std::filesystem::path temp_path;  // absolute, as the temporary folder's path names it
    std::string path;                 // the manifest path
    FileWriter file;                  // the open temporary file
};

// Told the length of each chunk once it is written, in order, on the downloading thread.
using ChunkCallback = std::function<void(std::uint64_t length)>;

// Streams the manifest path's file from data_url into a fresh temporary file of temp_folder, the
// temporary folder of base_dir, and verifies its MD5 against expected_md5 (either letter case).
// A file whose target has an executable extension is a program (FileContent::Program).
// The temporary folder is created when missing; a link or a file there fails the download
// before anything is written. cancel_requested is read at the start and before each chunk is
// written. A cancelled download or a wrong digest removes the temporary file; every other
// failure after the file was created leaves it in place.
[[nodiscard]] Result<DownloadedFile> download_to_temp(HttpClient& client, const std::atomic<bool>& cancel_requested,
                                                      std::string_view data_url, const std::string& path,
                                                      const std::filesystem::path& base_dir, TempFolder& temp_folder,
                                                      std::string_view expected_md5, const ChunkCallback& on_chunk);

// The launcher's own files, which no install replaces whatever name reaches them: the
// executable, its configuration and the temporary folder, by their full paths and, as they
// exist, their identities.
struct ProtectedTargets {
    std::filesystem::path exe;
    std::filesystem::path config;
    std::optional<FileIdentity> exe_identity;
    std::optional<FileIdentity> config_identity;
    std::optional<FileIdentity> temp_folder_identity;
};

// The protected targets of a run, as they are now.
[[nodiscard]] ProtectedTargets protected_targets(const std::filesystem::path& exe_path,
                                                 const std::filesystem::path& config_path,
                                                 const TempFolder& temp_folder);

// Renames the file from its folder over its target under base_dir, creating the target's
// folder. The target's folder is opened name by name from base_dir and held from the check of
// the target to the rename into it, which are both relative to it: a target that is one of
// `protected_targets` there, or a folder that is the temporary folder, is refused
// (ReplaceFailed) and left as it is, whatever was put at the target's path since the run's
// screening (a link to the launcher folder in place of one of the target's folders, say). On
// Windows the executable and the configuration refuse a rename over them meanwhile too. Just before, it gets the bits
// it is to keep (FileWriter::take_final_bits_for): a file that replaces a regular file takes over its permission bits
// (POSIX); one that replaces anything else, a link say, or nothing, those of a new file. On failure the temporary file
// stays. Permission denied (a running executable on Windows, say): FileLocked; any other
// failure: ReplaceFailed; both carry the target and the system's error text.
[[nodiscard]] Result<void> install_downloaded_file(const std::filesystem::path& base_dir, DownloadedFile file,
                                                   const ProtectedTargets& protected_targets = {});

// Closes and removes a downloaded file that is not to be installed. A failed removal is ignored.
void discard_downloaded_file(DownloadedFile file);

// Removes what earlier runs left in the temporary folder: the files whose names have the form of
// a temporary download and that no live run holds (a download of another launcher in the same
// folder goes on), nothing else; nothing at all when that is not a real folder (a link, say).
// A folder that is there is held from now on. A removal that fails is no failure.
void remove_stale_temp_files(TempFolder& temp_folder);

}  // namespace kestrelvane
