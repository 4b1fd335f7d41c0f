/*
 * Checks MD5 hashing of local files through both the one-call hash_file_md5 and a reused
 * FileHasher fed by FileReader::open_without_waiting. Each test writes content into a
 * ScratchFolder, then compares the lowercase hex digest, or the error kind, path and message.
 * Platform differences come from os_facts. Whether a folder opens as a file decides whether a
 * folder gives a hash failure or a read failure. The expected OS error text is built with
 * IoError::from_os, so messages match the host system.
 */
#include "launcher-core/patch/hash.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "core/os_facts.hpp"
#include "launcher-core/os/io_error.hpp"
#include "support/scratch_folder.hpp"

namespace kestrelvane {
namespace {

using testing::ScratchFolder;

TEST(HashFileMd5, KnownDigests) {
    ScratchFolder folder;
    struct Case {
        std::string content;
        std::string digest;
    };
    // One million bytes spans several 256 KiB reads and ends in a partial one.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {std::string(1'000'000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    // Every case writes to the same file name, so a digest that still matched an earlier case's
    // content would show stale data.
    for (const auto& c : cases) {
        const auto file = folder.write("file.bin", c.content);
        const auto digest = hash_file_md5(file);
        ASSERT_TRUE(digest) << digest.error().message();
        EXPECT_EQ(*digest, c.digest) << c.content.size() << " bytes";
    }
}

// One hasher for a whole check: each file's digest starts afresh, also after a failed one.
TEST(FileHasher, EachFileHashesAloneWithOneHasher) {
    ScratchFolder folder;
    FileHasher hasher;
    // Opens and stats each file itself and throws if either step fails, so only the hasher's own
    // result reaches the expectations.
    const auto hash = [&](const std::filesystem::path& path) {
        auto reader = FileReader::open_without_waiting(path);
        if (!reader) throw std::runtime_error(reader.error().message());
        const auto status = reader->status();
        if (!status) throw std::runtime_error(status.error().message());
        return hasher.hash(*reader, *status, path.native());
    };
    // Where a folder opens like a file, the hasher fails on it first, so the digests that follow
    // show that a failure leaves nothing behind in the hasher.
    if (os_facts::folder_opens_as_file) {
        EXPECT_FALSE(hash(folder.path()));
    }
    // The empty file comes after the million-byte one and abc repeats last, so any bytes or state
    // carried over from the previous file would change a digest.
    const std::pair<std::string, std::string> files[] = {
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {std::string(1'000'000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const auto& [content, expected] : files) {
        const auto digest = hash(folder.write("file.bin", content));
        ASSERT_TRUE(digest) << digest.error().message();
        EXPECT_EQ(*digest, expected) << content.size() << " bytes";
    }
}

TEST(HashFileMd5, MissingFileIsAReadFailureNamingThePathPassed) {
    ScratchFolder folder;
    const auto file = folder.path() / "absent.bin";
    const auto digest = hash_file_md5(file);
    ASSERT_FALSE(digest);
    EXPECT_EQ(digest.error().kind(), ErrorKind::LocalFileReadFailed);
    // The error keeps the path exactly as passed, folder path plus absent.bin, compared as its
    // string form.
    EXPECT_EQ(digest.error().path(), file.string());
    EXPECT_EQ(digest.error().message(), "local file read failed `" + file.string() +
                                            "`: " + IoError::from_os(os_facts::file_not_found).message());
}

// A folder opens for reading on POSIX and its first read fails: a hash failure. Windows refuses
// to open it: a read failure.
TEST(HashFileMd5, FolderIsAReadOrHashFailureAsTheSystemRefusesIt) {
    ScratchFolder folder;
    const auto digest = hash_file_md5(folder.path());
    ASSERT_FALSE(digest);
    // Both branches expect the same OS error text; only the error kind and the message prefix
    // differ.
    const std::string error = IoError::from_os(os_facts::folder_read_error).message();
    if (os_facts::folder_opens_as_file) {
        EXPECT_EQ(digest.error().kind(), ErrorKind::LocalHashFailed);
        EXPECT_EQ(digest.error().message(), "local hash failed `" + folder.path().string() + "`: " + error);
    } else {
        EXPECT_EQ(digest.error().kind(), ErrorKind::LocalFileReadFailed);
        EXPECT_EQ(digest.error().message(), "local file read failed `" + folder.path().string() + "`: " + error);
    }
}

}  // namespace
}  // namespace kestrelvane
