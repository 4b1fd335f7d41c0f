/*
 * Cuts a manifest's text into pieces at lines that read exactly "[[files]]", ignoring a trailing
 * "\r". It counts those lines as it goes, so each piece records how many entries come before it
 * and how many it holds. A new piece starts only at a header at least piece_bytes past the current
 * piece's start.
 */
#include "launcher-core/manifest/manifest_pieces.hpp"

#include <algorithm>

namespace kestrelvane {

ManifestPieces cut_before_file_headers(std::string_view text, std::size_t piece_bytes) {
    ManifestPieces cut;
    cut.head = text;
    std::size_t piece_start = std::string_view::npos;
    std::size_t piece_first_entry = 0;
    // Closes the current piece at `end` and starts the next one there, with its first entry at the
    // running header count.
    const auto end_piece = [&](std::size_t end) {
        const std::size_t entries = cut.file_headers - piece_first_entry;
        cut.files.push_back({text.substr(piece_start, end - piece_start), piece_first_entry, entries});
        piece_first_entry = cut.file_headers;
        piece_start = end;
    };
    for (std::size_t line = 0; line < text.size();) {
        const std::size_t end = std::min(text.find('\n', line), text.size());
        std::string_view content = text.substr(line, end - line);
        if (content.ends_with('\r')) content.remove_suffix(1);
        if (content == "[[files]]") {
            if (piece_start == std::string_view::npos) {
                cut.head = text.substr(0, line);
                piece_start = line;
            } else if (line - piece_start >= piece_bytes) {
                end_piece(line);
            }
            // Counted after end_piece, so the header at a cut belongs to the new piece.
            ++cut.file_headers;
        }
        line = end + 1;
    }
    if (piece_start != std::string_view::npos) end_piece(text.size());
    return cut;
}

}  // namespace kestrelvane
