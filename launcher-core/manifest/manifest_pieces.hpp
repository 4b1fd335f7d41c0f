#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kestrelvane {

// A manifest's text cut before lines that read exactly "[[files]]", so that the TOML reader can
// take it a piece at a time: its document form costs about 700 bytes per entry, and a whole
// manifest of 100,000 entries would hold 70 MB of it at once.
struct ManifestPiece {
    std::string_view text;    // starts with a "[[files]]" line
    std::size_t first_entry;  // "[[files]]" lines before the piece
    std::size_t entries;      // "[[files]]" lines in it
};

struct ManifestPieces {
    std::string_view head;             // everything before the first "[[files]]" line
    std::vector<ManifestPiece> files;  // the rest
    std::size_t file_headers = 0;      // "[[files]]" lines in all
};

// Pieces of at least `piece_bytes` each (the last may be shorter); no cut when no line reads
// "[[files]]". The text is only cut, never changed: the pieces joined give it back.
[[nodiscard]] ManifestPieces cut_before_file_headers(std::string_view text, std::size_t piece_bytes);

}  // namespace kestrelvane
