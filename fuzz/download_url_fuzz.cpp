// Download addresses over arbitrary data_url and manifest paths. Never a crash; and for a
// manifest path that the manifest accepts, the address lies under data_url's folder and names
// exactly the path's pieces, each percent-encoded, whatever the pieces hold.
#include <array>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "launcher-core/manifest/manifest.hpp"
#include "launcher-core/net/download_url.hpp"
#include "launcher-core/net/url.hpp"

using namespace kestrelvane;

namespace {

struct Base {
    std::string_view data_url;
    std::string_view folder;  // what every address under it starts with
};

constexpr std::array<Base, 4> bases{{
    {"http://127.0.0.1:8080/files/", "http://127.0.0.1:8080/files/"},
    {"https://cdn.example.com/game/v2/?token=abc#top", "https://cdn.example.com/game/v2/"},
    {"https://cdn.example.com/game/data", "https://cdn.example.com/game/"},
    {"https://cdn.example.com", "https://cdn.example.com/"},
}};

// The pieces between "/" that resolution keeps, encoded and joined; "." stays in its folder.
std::string expected_address(std::string_view folder, std::string_view path) {
    std::string address(folder);
    for (std::size_t start = 0; start <= path.size();) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto piece = path.substr(start, end - start);
        if (!piece.empty() && piece != ".") address += percent_encode_segment(piece) + "/";
        start = end + 1;
    }
    if (address.ends_with('/')) address.pop_back();
    return address;
}

void check_against_base(const Base& base, const std::string& path) {
    const auto address = build_download_url(base.data_url, path);
    if (!address) {
        fuzzing::render(address.error());
        if (check_manifest_path(path)) fuzzing::broken("a manifest path always has an address", path);
        return;
    }
    if (!check_manifest_path(path)) return;  // such paths never reach a download
    if (*address != expected_address(base.folder, path)) fuzzing::broken("address of the pieces", *address);
}

void check_any_base(std::string_view data_url, std::string_view path) {
    const auto address = build_download_url(data_url, path);
    if (!address) {
        fuzzing::render(address.error());
        return;
    }
    const auto parsed = parse_absolute_url(*address);
    if (!parsed) fuzzing::broken("an address parses", *address);
    // Resolving a piece drops data_url's query and fragment; a path of no pieces resolves nothing.
    const bool has_piece = path.find_first_not_of('/') != std::string_view::npos;
    if (has_piece && (parsed->has_query() || parsed->has_fragment())) fuzzing::broken("no query or fragment", *address);
}

}  // namespace

// First byte: which base; 0xff takes data_url from the input up to the first line feed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest = fuzzing::as_text(data + 1, size - 1);
    if (data[0] == 0xff) {
        const auto cut = rest.find('\n');
        if (cut == std::string_view::npos) return 0;
        check_any_base(rest.substr(0, cut), rest.substr(cut + 1));
        return 0;
    }
    check_against_base(bases[data[0] % bases.size()], std::string(rest));
    return 0;
}
