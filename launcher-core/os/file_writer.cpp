/*
 * Gives FileWriter its move construction, move assignment and destructor, which take over or let
 * go of the writer's handle.
 */
#include "launcher-core/os/file_writer.hpp"

#include <utility>

namespace kestrelvane {

FileWriter::FileWriter(FileWriter&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
    // Self-assignment is skipped so that the writer never closes the handle it is about to take.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

FileWriter::~FileWriter() { close(); }

}  // namespace kestrelvane
