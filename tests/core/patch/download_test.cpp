/*
 * Exercises download_to_temp and install_downloaded_file against a loopback HTTP server. A file is
 * streamed into a fresh temporary file in the launcher's .kestrelvane folder and checked against
 * an MD5 digest. Install then renames it into place under the launcher folder. DownloadTest gives
 * each test a scratch base folder, a server, a client, a cancel flag and a record of every chunk
 * length reported. The tests pin down which failures keep or remove the temporary file, the
 * permission bits each file ends with, and that a run keeps working in the temporary folder it
 * first found.
 */
#include "launcher-core/patch/download.hpp"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scratch_folder.hpp"
#include "support/loopback_server.hpp"
#include "support/manifest_builder.hpp"
#include "support/file_contents.hpp"
#include "support/creation_mask.hpp"
#include "support/temp_files.hpp"

namespace kestrelvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::read_file;
using testing::ScratchFolder;
using ::testing::StartsWith;

// Sets the immutable attribute on a file or folder for the guard's lifetime. Renaming over or
// creating in such an entry fails with EPERM, even for root, which lets tests provoke refusals
// that permissions alone cannot when they run as root.
class ImmutableFlag {
public:
    // set_ records whether the flag was really set, so the destructor clears only what this guard
    // changed and a test can skip when the file system refuses.
    explicit ImmutableFlag(const fs::path& path) : path_(path) { set_ = change(true); }
    ~ImmutableFlag() {
        if (set_) change(false);
    }
    ImmutableFlag(const ImmutableFlag&) = delete;
    ImmutableFlag& operator=(const ImmutableFlag&) = delete;
    [[nodiscard]] bool set() const { return set_; }

private:
    // Opens the entry read-only and reads its inode flags with FS_IOC_GETFLAGS, then adds or
    // clears FS_IMMUTABLE_FL and writes them back. Returns false if the open or either ioctl
    // fails, as on a file system that keeps no such flags; the descriptor is closed either way.
    bool change(bool on) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    fs::path path_;
    bool set_ = false;
};

// Limits the size of files this process may write, so that a write fails with EFBIG.
class FileSizeLimit {
public:
    // Saves the old limit and SIGXFSZ handler, then lowers only the soft limit and keeps the hard
    // one. SIGXFSZ is ignored because a write past the limit raises it, and its default action
    // ends the process; ignored, the write fails with EFBIG instead.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores both the limit and the old handler, so later writes in the process are no longer
    // capped.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

// Each test gets a fresh base folder as the launcher folder and a loopback server whose /files/
// url is the data url. The cancel flag is shared with every download, and chunks_ gathers the
// lengths the progress callback reports across all downloads in the test.
class DownloadTest : public ::testing::Test {
protected:
    // As a run of its own, which holds its temporary folder afresh.
    Result<DownloadedFile> download(const std::string& path, const std::string& md5) {
        // A new TempFolder on each call, so two calls behave like two separate runs, each finding
        // the temporary folder itself.
        TempFolder temp(base_.path());
        return download_with(temp, data_url_, path, md5);
    }

    Result<DownloadedFile> download_with(TempFolder& temp, const std::string& data_url, const std::string& path,
                                         const std::string& md5) {
        // Every call appends its chunk lengths to the same chunks_, which chunk_total sums.
        return download_to_temp(client_, cancel_, data_url, path, base_.path(), temp, md5,
                                [&](std::uint64_t length) { chunks_.push_back(length); });
    }

    // Downloads in these tests are expected to put their temporary files here, under the base
    // folder.
    fs::path temp_folder() const { return base_.path() / ".kestrelvane"; }

    std::vector<fs::path> temp_files() const { return testing::temp_files(base_.path()); }

    // The uint64_t start value makes accumulate sum in 64 bits; a plain 0 would sum in int.
    std::uint64_t chunk_total() const { return std::accumulate(chunks_.begin(), chunks_.end(), std::uint64_t{0}); }

    // A file already in the temporary folder, held open as a download leaves it.
    DownloadedFile staged(const std::string& path, std::string_view content) const {
        // Skips the network: it makes the folder with RealFolder::create, writes content through a
        // FileWriter and hands that writer to the DownloadedFile, so the file stays held as after
        // a real download. It throws rather than returning an error, because no test can go on
        // without it.
        const fs::path temp = temp_folder() / "staged.kestrelvane.tmp";
        const auto folder = RealFolder::create(temp_folder());
        if (!folder) throw std::runtime_error("cannot hold " + temp_folder().string());
        auto file = FileWriter::create(*folder, temp.filename(), FileContent::Data);
        if (!file || !file->write_all(content)) throw std::runtime_error("cannot stage " + temp.string());
        return DownloadedFile{temp, path, std::move(*file)};
    }

    ScratchFolder base_;
    LoopbackServer server_;
    HttpClient client_;
    std::atomic<bool> cancel_{false};
    // server_ is declared above data_url_, so it is built before its url is taken here; reordering
    // the two members would read an unbuilt server.
    std::string data_url_ = server_.url("/files/");
    std::vector<std::uint64_t> chunks_;
};

TEST_F(DownloadTest, StreamsIntoAFreshVerifiedTemporaryFile) {
    // 100,000 bytes served in 7,000-byte pieces, under a path with a space and a plus sign that
    // the request has to escape.
    const std::string body = testing::patterned_bytes(100'000);
    server_.serve("/files/data/client pak+.bin", body, 200, 7'000);
    std::string md5 = testing::md5_hex(body);
    // The digest is upper-cased, so the check must accept either case of hex letters.
    std::ranges::transform(md5, md5.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });

    // Two downloads of the same path must land in two different temporary files.
    const auto first = download("data/client pak+.bin", md5);
    const auto second = download("data/client pak+.bin", md5);

    ASSERT_TRUE(first.has_value()) << first.error().message();
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_EQ(first->path, "data/client pak+.bin");
    EXPECT_EQ(first->temp_path.parent_path(), temp_folder());
    // 52 characters: the 16-character .kestrelvane.tmp suffix plus 36 before it, the same shape as
    // the stale name used further down.
    EXPECT_EQ(first->temp_path.filename().string().size(), 52u);
    EXPECT_TRUE(first->temp_path.filename().string().ends_with(".kestrelvane.tmp"));
    EXPECT_NE(first->temp_path, second->temp_path);
    EXPECT_EQ(read_file(first->temp_path), body);
    // Both downloads report into chunks_, so the total is twice the 100,000-byte body, and no
    // reported chunk is empty.
    EXPECT_EQ(chunk_total(), 2 * body.size());
    EXPECT_THAT(chunks_, ::testing::Each(::testing::Gt(0u)));
    // The space becomes %20 and the plus %2B in every request the server saw.
    EXPECT_THAT(server_.requests(), ::testing::Each(std::string("/files/data/client%20pak%2B.bin")));
}

// Each case fails before any temporary folder is made, and none of them sends a request.
TEST_F(DownloadTest, FailuresBeforeTheTemporaryFileCreateNothing) {
    struct Case {
        std::string name;
        std::function<Result<DownloadedFile>()> run;
        ErrorKind kind;
    };
    const std::vector<Case> cases{
        {"cancelled",
         [&] {
             // The flag is set only around this call and cleared after it, so the later cases
             // download normally.
             cancel_ = true;
             auto result = download("a.bin", testing::md5_hex(""));
             cancel_ = false;
             return result;
         },
         ErrorKind::DownloadCancelled},
        {"bad address",
         [&] {
             TempFolder temp(base_.path());
             return download_with(temp, "no scheme here", "a.bin", testing::md5_hex(""));
         },
         ErrorKind::Url},
        {"no launcher directory",
         [&] {
             // An empty launcher path must fail as an Io error before anything is created.
             TempFolder temp("");
             return download_to_temp(client_, cancel_, data_url_, "a.bin", "", temp, testing::md5_hex(""),
                                     [](std::uint64_t) {});
         },
         ErrorKind::Io},
    };
    for (const Case& c : cases) {
        const auto result = c.run();
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind(), c.kind) << c.name << ": " << result.error().message();
        EXPECT_FALSE(fs::exists(temp_folder())) << c.name;
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloadTest, TemporaryFolderThatCannotBeMadeIsADownloadFailure) {
    // A plain file named .kestrelvane stands where the folder should be, so creating the folder
    // fails with an OS error. The failure is reported as DownloadFailed for the manifest path
    // a.bin, and since no request was sent, the folder is made before the request.
    base_.write(".kestrelvane", "a file in the folder's place");
    server_.serve("/files/a.bin", "content");

    const auto result = download("a.bin", testing::md5_hex("content"));

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::DownloadFailed);
    EXPECT_EQ(result.error().path(), "a.bin");
    EXPECT_THAT(result.error().message(), StartsWith("download failed for `a.bin`: create dir failed: "));
    EXPECT_THAT(result.error().message(), HasSubstr("(os error "));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloadTest, TemporaryFileThatCannotBeOpenedIsADownloadFailure) {
    fs::create_directories(temp_folder());
    // An immutable temporary folder refuses new entries even to root, so opening the temporary
    // file fails with EPERM, os error 1. The test skips where the attribute cannot be set.
    const ImmutableFlag locked(temp_folder());
    if (!locked.set()) GTEST_SKIP() << "the file system does not support the immutable attribute";

    const auto result = download("a.bin", testing::md5_hex("content"));

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(),
              "download failed for `a.bin`: open temp failed: Operation not permitted (os error 1)");
    EXPECT_TRUE(temp_files().empty());
}

// Failures after the temporary file exists keep it: a refused connection, a 404, an unknown status
// 599, and a 100,000-byte body cut off after 30,000 bytes, whose received bytes stay in the file.
TEST_F(DownloadTest, FailuresFromTheRequestOnLeaveTheTemporaryFile) {
    const testing::RefusingPort refusing;
    const std::string closed_data_url = refusing.url("/files/");
    server_.serve("/files/missing.bin", "<html>gone</html>", 404);
    server_.serve("/files/odd.bin", "odd", 599);
    server_.serve_cut("/files/cut.bin", std::string(30'000, 'a'), 100'000);

    struct Case {
        std::string data_url;
        std::string path;
        std::string reason;  // exact, or the start of it when it ends in ": "
        std::string left_behind;
    };
    const std::vector<Case> cases{
        {closed_data_url, "refused.bin", "request failed: ", ""},
        {data_url_, "missing.bin", "server returned 404 Not Found", ""},
        {data_url_, "odd.bin", "server returned 599 <unknown status code>", ""},
        {data_url_, "cut.bin", "chunk error: ", std::string(30'000, 'a')},
    };
    for (const Case& c : cases) {
        // Clearing the folder first leaves only this case's file for temp_files to find.
        fs::remove_all(temp_folder());
        TempFolder temp(base_.path());
        const auto result = download_with(temp, c.data_url, c.path, testing::md5_hex("x"));
        ASSERT_FALSE(result.has_value()) << c.path;
        EXPECT_EQ(result.error().kind(), ErrorKind::DownloadFailed) << c.path;
        EXPECT_EQ(result.error().path(), c.path);
        const std::string prefix = "download failed for `" + c.path + "`: " + c.reason;
        // A reason ending in ": " is followed by the HTTP library's own text, which is checked
        // only to be there, not compared.
        if (c.reason.ends_with(": ")) {
            EXPECT_THAT(result.error().message(), StartsWith(prefix));
            EXPECT_GT(result.error().message().size(), prefix.size()) << "the HTTP library's text is missing";
        } else {
            EXPECT_EQ(result.error().message(), prefix);
        }
        const auto left = temp_files();
        ASSERT_EQ(left.size(), 1u) << c.path;
        EXPECT_EQ(read_file(left.front()), c.left_behind) << c.path;
    }
}

TEST_F(DownloadTest, WriteAndFlushFailuresLeaveTheTemporaryFile) {
    // Chunks larger than the write buffer go straight to the file; a small body waits in the
    // buffer until the final flush.
    server_.serve("/files/big.bin", testing::patterned_bytes(100'000), 200, 16'000);
    server_.serve("/files/small.bin", testing::patterned_bytes(6'000), 200, 1'000);

    struct Case {
        std::string path;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"big.bin", "write failed: File too large (os error 27)"},
        {"small.bin", "flush failed: File too large (os error 27)"},
    };
    for (const Case& c : cases) {
        fs::remove_all(temp_folder());
        // A placeholder error that the download in the block below replaces.
        Result<DownloadedFile> result = std::unexpected(LauncherError::download_cancelled());
        {
            // 5,000 bytes: big.bin's first 16,000-byte chunk bypasses the buffer and the write
            // fails. small.bin's 1,000-byte chunks wait in the buffer, and its 6,000 bytes pass
            // the limit only at the final flush. The block ends the limit before the checks run.
            const FileSizeLimit limit(5'000);
            result = download(c.path, testing::md5_hex("x"));
        }
        ASSERT_FALSE(result.has_value()) << c.path;
        EXPECT_EQ(result.error().message(), "download failed for `" + c.path + "`: " + c.reason);
        EXPECT_EQ(temp_files().size(), 1u) << c.path;
    }
}

TEST_F(DownloadTest, CancelWhileStreamingRemovesTheTemporaryFile) {
    const std::string body = testing::patterned_bytes(200'000);
    // The body is the server's own copy: the server may still ask for more once the test has ended.
    server_.route("/files/slow.bin", [this, body](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [this, body](std::size_t offset, httplib::DataSink& sink) {
                                                  if (offset >= body.size()) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  // The request comes while the body flows.
                                                  if (offset >= 20'000) cancel_ = true;
                                                  return sink.write(body.data() + offset, 10'000);
                                              });
    });

    // The provider sends 10,000 bytes a call and sets cancel_ once the offset reaches 20,000, so
    // the download stops well short of 200,000 bytes. Cancelling removes the temporary file but
    // keeps the folder.
    const auto result = download("slow.bin", testing::md5_hex(body));

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::DownloadCancelled);
    EXPECT_LT(chunk_total(), body.size());
    EXPECT_TRUE(fs::exists(temp_folder()));
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(DownloadTest, WrongDigestRemovesTheFileAndNamesIt) {
    // A wrong body gives HashMismatch. The error names the temporary file's path, not the manifest
    // path a.bin, and that file is removed.
    server_.serve("/files/a.bin", "not what the manifest says");

    const auto result = download("a.bin", testing::md5_hex("the right content"));

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::HashMismatch);
    const fs::path named = result.error().path();
    EXPECT_EQ(named.parent_path(), temp_folder());
    EXPECT_TRUE(named.filename().string().ends_with(".kestrelvane.tmp"));
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(DownloadTest, InstallReplacesTheTargetAndCreatesItsFolders) {
    // The first install replaces an existing file, and the second must make deep and deep/er
    // first. Both use up their staged files, leaving no temporary file.
    base_.write("data/old.bin", "old");
    ASSERT_TRUE(install_downloaded_file(base_.path(), staged("data/old.bin", "new")).has_value());
    EXPECT_EQ(read_file(base_.path() / "data/old.bin"), "new");

    ASSERT_TRUE(install_downloaded_file(base_.path(), staged("deep/er/fresh.bin", "fresh")).has_value());
    EXPECT_EQ(read_file(base_.path() / "deep/er/fresh.bin"), "fresh");
    EXPECT_TRUE(temp_files().empty());
}

// Only a regular file hands its bits on. A link's target is another file, whose bits (a device's
// 0666, a folder's 0755) would ignore the umask: a replaced link gets those of a new file.
TEST_F(DownloadTest, FileThatReplacesALinkTakesTheBitsOfANewFile) {
    // With umask 077, a new data file is 0666 & ~077 = 0600 and a new program 0777 & ~077 = 0700.
    // Every replaced link must get these, never its target's 0666 device bits, 0755 folder bits or
    // 0644 file bits.
    const testing::CreationMask mask(077);
    fs::create_directories(base_.path() / "shared");
    fs::permissions(base_.path() / "shared", fs::perms(0755));
    base_.write("linked/model.bin", "a regular file");
    fs::permissions(base_.path() / "linked/model.bin", fs::perms(0644));
    struct Case {
        std::string path;
        fs::path link_target;
        unsigned mode;
    };
    const Case cases[] = {
        {"linked/null.bin", "/dev/null", 0600},
        {"linked/folder.bin", base_.path() / "shared", 0600},
        {"linked/file.bin", base_.path() / "linked/model.bin", 0600},
        {"linked/program.exe", "/dev/null", 0700},
    };
    for (const Case& c : cases) {
        const fs::path target = base_.path() / c.path;
        fs::create_symlink(c.link_target, target);
        server_.serve("/files/" + c.path, "new");
        auto file = download(c.path, testing::md5_hex("new"));
        ASSERT_TRUE(file.has_value()) << file.error().message();
        ASSERT_TRUE(install_downloaded_file(base_.path(), std::move(*file)).has_value()) << c.path;
        EXPECT_FALSE(fs::is_symlink(target)) << c.path;
        EXPECT_EQ(read_file(target), "new") << c.path;
        EXPECT_EQ(static_cast<unsigned>(fs::status(target).permissions()), c.mode) << c.path;
    }
    // The links' targets keep their own bits and content, because install replaced each link and
    // not what it pointed to.
    EXPECT_EQ(static_cast<unsigned>(fs::status(base_.path() / "shared").permissions()), 0755u);
    EXPECT_EQ(static_cast<unsigned>(fs::status(base_.path() / "linked/model.bin").permissions()), 0644u);
    EXPECT_EQ(read_file(base_.path() / "linked/model.bin"), "a regular file");
}

// symlink_status, so a link's own bits are read rather than its target's.
unsigned mode_of(const fs::path& path) { return static_cast<unsigned>(fs::symlink_status(path).permissions()); }

// No other user may read what a download receives, whatever the umask, until it is in place.
TEST_F(DownloadTest, TemporaryFileIsItsOwnersAloneUntilItIsInstalled) {
    // With umask 0 nothing is masked, yet the temporary file must still be 0600. Installed,
    // private.bin keeps its 0600, while fresh.bin gets the new-file 0666 and tool.exe 0777.
    const testing::CreationMask mask(0);
    base_.write("private.bin", "old");
    fs::permissions(base_.path() / "private.bin", fs::perms(0600));
    struct Case {
        std::string path;
        unsigned installed_mode;
    };
    const Case cases[] = {{"private.bin", 0600}, {"fresh.bin", 0666}, {"tool.exe", 0777}};
    for (const Case& c : cases) {
        server_.serve("/files/" + c.path, "new");
        auto file = download(c.path, testing::md5_hex("new"));
        ASSERT_TRUE(file.has_value()) << file.error().message();
        EXPECT_EQ(mode_of(file->temp_path), 0600u) << c.path;
        ASSERT_TRUE(install_downloaded_file(base_.path(), std::move(*file)).has_value()) << c.path;
        EXPECT_EQ(mode_of(base_.path() / c.path), c.installed_mode) << c.path;
        EXPECT_EQ(read_file(base_.path() / c.path), "new") << c.path;
    }
}

// Once a run has found its temporary folder, another folder's link put in its place takes
// nothing from the run: its sweep and its downloads stay in the folder it found.
TEST_F(DownloadTest, ARunWorksInTheTemporaryFolderItFoundWhateverIsPutInItsPlace) {
    // Shaped like a download's temporary name, so a sweep that looked in elsewhere would take it.
    const std::string stale = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.kestrelvane.tmp";
    const ScratchFolder elsewhere;
    elsewhere.write(stale, "not the launcher's");
    server_.serve("/files/a.bin", "alpha");
    server_.serve("/files/b.bin", "beta");
    TempFolder temp(base_.path());
    // The first sweep finds no temporary folder and makes none; the download below is what creates
    // it.
    remove_stale_temp_files(temp);
    EXPECT_FALSE(fs::exists(temp_folder()));
    auto first = download_with(temp, data_url_, "a.bin", testing::md5_hex("alpha"));
    ASSERT_TRUE(first.has_value()) << first.error().message();

    // The found folder is moved aside and a link to elsewhere put at its path; the run must go on
    // using the moved folder.
    const fs::path found = base_.path() / "found";
    fs::rename(temp_folder(), found);
    fs::create_directory_symlink(elsewhere.path(), temp_folder());
    base_.write("found/" + stale, "left over");

    // The sweep removes the stale file from the found folder and leaves elsewhere's file of the
    // same name.
    remove_stale_temp_files(temp);
    EXPECT_FALSE(fs::exists(found / stale));
    ASSERT_TRUE(install_downloaded_file(base_.path(), std::move(*first)).has_value());
    auto second = download_with(temp, data_url_, "b.bin", testing::md5_hex("beta"));
    ASSERT_TRUE(second.has_value()) << second.error().message();
    // The reported temp path still names the old path, but the bytes are in the found folder.
    EXPECT_EQ(second->temp_path.parent_path(), temp_folder());
    EXPECT_EQ(read_file(found / second->temp_path.filename()), "beta");
    ASSERT_TRUE(install_downloaded_file(base_.path(), std::move(*second)).has_value());

    EXPECT_EQ(read_file(base_.path() / "a.bin"), "alpha");
    EXPECT_EQ(read_file(base_.path() / "b.bin"), "beta");
    EXPECT_TRUE(fs::is_empty(found));
    std::vector<fs::path> outside;
    for (const auto& entry : fs::directory_iterator(elsewhere.path())) outside.push_back(entry.path().filename());
    EXPECT_EQ(outside, std::vector<fs::path>{stale});
    EXPECT_EQ(read_file(elsewhere.path() / stale), "not the launcher's");
}

TEST_F(DownloadTest, InstallFailuresLeaveTheTemporaryFileAndTheTarget) {
    // Each case fails without using up the temporary file: a path escaping the root, a parent that
    // is a plain file, and a target that is a folder with an entry in it.
    base_.write("blocker", "a file where a folder should be");
    fs::create_directories(base_.path() / "occupied/inside");
    base_.write("running.exe", "the old program");
    const fs::path root = base_.path();

    struct Case {
        std::string path;
        ErrorKind kind;
        std::string message;  // the start of it
    };
    const std::vector<Case> cases{
        {"../outside.bin", ErrorKind::ManifestInvalidPath, "invalid manifest path `../outside.bin`: path traversal"},
        {"blocker/x.bin", ErrorKind::ReplaceFailed,
         "replace failed `" + (root / "blocker/x.bin").string() + "`: create dir failed: "},
        {"occupied", ErrorKind::ReplaceFailed, "replace failed `" + (root / "occupied").string() + "`: "},
    };
    for (const Case& c : cases) {
        DownloadedFile file = staged(c.path, "new");
        const fs::path temp = file.temp_path;
        const auto result = install_downloaded_file(root, std::move(file));
        ASSERT_FALSE(result.has_value()) << c.path;
        EXPECT_EQ(result.error().kind(), c.kind) << c.path;
        EXPECT_THAT(result.error().message(), StartsWith(c.message));
        EXPECT_EQ(read_file(temp), "new") << c.path;
    }
    EXPECT_EQ(read_file(root / "blocker"), "a file where a folder should be");
    EXPECT_TRUE(fs::is_directory(root / "occupied/inside"));

    // An immutable target cannot be renamed over, even by root. The refusal is reported as
    // FileLocked with EPERM, and both the temporary file and the old program are left.
    const ImmutableFlag locked(root / "running.exe");
    if (!locked.set()) GTEST_SKIP() << "the file system does not support the immutable attribute";
    DownloadedFile file = staged("running.exe", "new");
    const fs::path temp = file.temp_path;
    const auto result = install_downloaded_file(root, std::move(file));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::FileLocked);
    EXPECT_EQ(result.error().path(), (root / "running.exe").string());
    EXPECT_EQ(result.error().message(),
              "file locked `" + (root / "running.exe").string() + "`: Operation not permitted (os error 1)");
    EXPECT_EQ(read_file(temp), "new");
    EXPECT_EQ(read_file(root / "running.exe"), "the old program");
}

}  // namespace
}  // namespace kestrelvane
