// The hold that a writer keeps on its new file: another run's sweep passes the file by while the
// writer lives, through the writer's own rename and removal, and takes it once the writer is gone.
#include "launcher-core/os/file_writer.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "launcher-core/os/file_reader.hpp"
#include "support/file_contents.hpp"
#include "support/scratch_folder.hpp"

namespace kestrelvane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchFolder;

// The file's content as another process's reader (the hash, say) sees it while it is held.
std::string read_while_held(const fs::path& path) {
    auto reader = FileReader::open(path);
    if (!reader) return "cannot open: " + reader.error().message();
    std::array<std::byte, 256> buffer{};
    const auto count = reader->read(buffer);
    if (!count) return "cannot read: " + count.error().message();
    return {reinterpret_cast<const char*>(buffer.data()), *count};
}

TEST(HeldFile, SweepPassesItByUntilItsWriterGoes) {
    ScratchFolder folder;
    const fs::path temp = folder.path() / "download.tmp";
    const fs::path target = folder.path() / "target.bin";
    folder.write("target.bin", "old");
    {
        auto writer = FileWriter::create(temp, FileContent::Data);
        ASSERT_TRUE(writer.has_value()) << writer.error().message();
        ASSERT_TRUE(writer->write_all(std::string_view("new content")).has_value());
        EXPECT_FALSE(remove_unless_held(temp));
        EXPECT_EQ(read_while_held(temp), "new content");
        ASSERT_TRUE(writer->sync().has_value());
        const auto replaced = writer->replace(target);
        ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
        EXPECT_FALSE(fs::exists(temp));
    }
    EXPECT_EQ(read_file(target), "new content");

    // Left by a writer that went without renaming it, as after a failed or killed run.
    {
        auto writer = FileWriter::create(temp, FileContent::Data);
        ASSERT_TRUE(writer.has_value());
        ASSERT_TRUE(writer->write_all(std::string_view("partial")).has_value());
    }
    EXPECT_TRUE(remove_unless_held(temp));
    EXPECT_FALSE(fs::exists(temp));

    {
        auto writer = FileWriter::create(temp, FileContent::Data);
        ASSERT_TRUE(writer.has_value());
        std::move(*writer).remove();
        EXPECT_FALSE(fs::exists(temp));
    }

    fs::create_directory(folder.path() / "folder.tmp");
    EXPECT_FALSE(remove_unless_held(folder.path() / "folder.tmp"));
    EXPECT_TRUE(fs::is_directory(folder.path() / "folder.tmp"));
}

}  // namespace
}  // namespace kestrelvane
