/*
 * Cuts a manifest's text before lines that read exactly "[[files]]" (a trailing "\r" ignored) into
 * a head and pieces of at least piece_bytes each, and counts those lines in all. Each piece is
 * stored only as its text slice, with no per-piece entry count.
 */
#include "launcher-core/manifest_pieces.hpp"

namespace kestrelvane {

ManifestPieces cut_before_file_headers(std::string_view text, std::size_t piece_bytes) {
    ManifestPieces cut;
    cut.head = text;
    std::size_t piece_start = std::string_view::npos;
    for (std::size_t line = 0; line < text.size();) {
        // find gives npos on an unterminated last line; min clamps it so that line is still
        // examined.
        const std::size_t end = std::min(text.find('\n', line), text.size());
        std::string_view content = text.substr(line, end - line);
        if (content.ends_with('\r')) content.remove_suffix(1);
        if (content == "[[files]]") {
            ++cut.file_headers;
            if (piece_start == std::string_view::npos) {
                cut.head = text.substr(0, line);
                piece_start = line;
            } else if (line - piece_start >= piece_bytes) {
                cut.files.push_back(text.substr(piece_start, line - piece_start));
                piece_start = line;
            }
        }
        line = end + 1;
    }
    // The last piece runs to the text's end, whatever its size.
    if (piece_start != std::string_view::npos) cut.files.push_back(text.substr(piece_start));
    return cut;
}

}  // namespace kestrelvane
