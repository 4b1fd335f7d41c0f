/*
 * Gives FileReader its move construction, move assignment and destructor, which take over or let
 * go of the reader's one handle.
 */
#include "launcher-core/os/file_reader.hpp"

#include <utility>

namespace kestrelvane {

FileReader::FileReader(FileReader&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    // Self-assignment is skipped so that the reader never closes the handle it is about to take.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

FileReader::~FileReader() { close(); }

}  // namespace kestrelvane
