/*
 * Names and holds the run's temporary download folder. Its path is fixed by the path rules under
 * base_dir, and file names in it are random version-4 UUIDs with a fixed suffix, which
 * is_temp_download_name recognises again. TempFolder opens or creates the folder on first need and
 * returns the held handle after that.
 */
#include "launcher-core/patch/temp_folder.hpp"

#include <array>
#include <cstddef>

#include <fmt/format.h>

#include "launcher-core/os/random.hpp"
#include "launcher-core/paths/path_rules.hpp"
#include "launcher-core/try.hpp"

namespace kestrelvane {

namespace {

constexpr char lower_hex[] = "0123456789abcdef";
constexpr std::string_view temp_suffix = ".kestrelvane.tmp";
constexpr std::size_t uuid_length = 36;

// 36 characters, 8-4-4-4-12, from 16 random bytes with the version and variant bits of RFC 4122.
Result<std::string> random_uuid_v4() {
    std::array<std::byte, 16> bytes{};
    if (auto filled = fill_random(bytes); !filled) return std::unexpected(LauncherError::io(filled.error()));
    // The high nibble of byte 6 becomes 4, the version. The top two bits of byte 8 become 10, the
    // variant, so that hex digit is 8, 9, a or b, which is what is_temp_download_name checks at
    // characters 14 and 19.
    bytes[6] = (bytes[6] & std::byte{0x0f}) | std::byte{0x40};
    bytes[8] = (bytes[8] & std::byte{0x3f}) | std::byte{0x80};

    std::string text;
    text.reserve(uuid_length);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 groups, with hyphens at
        // characters 8, 13, 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        const auto value = std::to_integer<unsigned>(bytes[i]);
        text += lower_hex[value >> 4];
        text += lower_hex[value & 0x0f];
    }
    return text;
}

}  // namespace

Result<std::filesystem::path> temp_download_folder(const std::filesystem::path& base_dir) {
    return resolve_under_root(base_dir, ".kestrelvane");
}

Result<std::string> temp_download_name() { return fmt::format("{}{}", KV_TRY(random_uuid_v4()), temp_suffix); }

bool is_temp_download_name(std::string_view name) {
    // 36 UUID characters plus the 16-character suffix make 52.
    if (name.size() != uuid_length + temp_suffix.size() || !name.ends_with(temp_suffix)) return false;
    for (std::size_t i = 0; i < uuid_length; ++i) {
        const char c = name[i];
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place != (c == '-')) return false;
        if (!hyphen_place && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    // The version digit, and the variant bits of RFC 4122.
    return name[14] == '4' && std::string_view("89ab").find(name[19]) != std::string_view::npos;
}

TempFolder::TempFolder(const std::filesystem::path& base_dir) : path_(temp_download_folder(base_dir)) {}

std::expected<RealFolder, IoError> TempFolder::existing() { return hold(RealFolder::open); }

std::expected<RealFolder, IoError> TempFolder::created() { return hold(RealFolder::create); }

std::expected<RealFolder, IoError> TempFolder::hold(
    std::expected<RealFolder, IoError> (*open)(const std::filesystem::path&)) {
    // Once held, the folder is returned without being opened again, whatever now stands at its
    // path.
    if (held_) return *held_;
    if (!path_) return std::unexpected(IoError::other(path_.error().message()));
    auto folder = open(*path_);
    // Only a success is held; a failure leaves held_ empty, so the next call opens again.
    if (folder) held_ = *folder;
    return folder;
}

}  // namespace kestrelvane
