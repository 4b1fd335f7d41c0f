// Patch runs against faults from outside: a data server that goes away between two files, and
// a disk that fills up while a file is written. Files installed before the fault stay, the
// failing file's target keeps its old content, and a later run repairs what is left.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scratch_folder.hpp"
#include "launcher-core/patch/patch.hpp"
#include "support/loopback_server.hpp"
#include "support/manifest_builder.hpp"
#include "support/recording_reporter.hpp"
#include "support/file_contents.hpp"

namespace kestrelvane {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::read_file;
using testing::Report;
using testing::ScratchFolder;
using ::testing::StartsWith;

std::size_t files_in(const fs::path& folder) {
    if (!fs::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Holds a loopback port that a stopped server used, bound but not listening, so that
// connections to it are refused rather than reaching whoever takes the port next.
class HeldPort {
public:
    explicit HeldPort(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The stopped server's sockets linger until the client closes its end; they allow
        // sharing the port as the server set them up.
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        held_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~HeldPort() { ::close(fd_); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    [[nodiscard]] bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

class PatchFaultTest : public ::testing::Test {
protected:
    // The manifest of `files` (path, content) and each file, from `server`.
    static void publish(LoopbackServer& server, const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<testing::ManifestLine> lines;
        for (const auto& [path, content] : files) {
            lines.push_back(testing::entry_for(path, content));
            server.serve("/files/" + path, content);
        }
        server.serve("/manifest.toml", testing::manifest_toml(lines));
    }

    static Config config_for(const LoopbackServer& server) {
        Config config;
        config.manifest_url = server.url("/manifest.toml");
        config.data_url = server.url("/files/");
        return config;
    }

    Result<PatchResult> run(const fs::path& base_dir, const Config& config) {
        return run_patch(control_, base_dir, base_dir / "kestrelvane_launcher", base_dir / "kestrelvane_launcher.toml",
                         config, recorder_.handle);
    }

    ScratchFolder scratch_;
    PatchControl control_;
    testing::RecordingHandle recorder_ = testing::make_recording_reporter();
};

TEST_F(PatchFaultTest, DataServerGoneBetweenFilesEndsTheRunAndKeepsWhatWasInstalled) {
    const fs::path base = scratch_.path();
    scratch_.write("b.bin", "old b");
    const std::vector<std::pair<std::string, std::string>> files{
        {"a.bin", "new a"}, {"b.bin", testing::patterned_bytes(50'000)}, {"c.bin", "new c"}};
    std::optional<LoopbackServer> server(std::in_place);
    publish(*server, files);
    const int port = server->port();
    const Config config = config_for(*server);

    std::optional<HeldPort> held;
    recorder_.log->on_report = [&](const Report& report) {
        if (report.event != "file-completed" || held) return;
        server.reset();  // its kept-alive connection goes with it
        held.emplace(port);
    };
    const auto result = run(base, config);
    if (!held || !held->held()) GTEST_SKIP() << "another process took the stopped server's port";

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::DownloadFailed);
    EXPECT_THAT(result.error().message(), StartsWith("download failed for `b.bin`: request failed: "));
    EXPECT_EQ(read_file(base / "a.bin"), "new a");
    EXPECT_EQ(read_file(base / "b.bin"), "old b");
    EXPECT_FALSE(fs::exists(base / "c.bin"));
    EXPECT_EQ(files_in(base / ".kestrelvane"), 1u);  // the request's empty temporary file

    // The server is back: the next run fetches what is missing and nothing else.
    held.reset();
    LoopbackServer back;
    publish(back, files);
    const auto again = run(base, config_for(back));
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(again->files_patched, 2u);
    EXPECT_EQ(read_file(base / "b.bin"), files[1].second);
    EXPECT_EQ(read_file(base / "c.bin"), "new c");
}

// A small tmpfs as the launcher folder, unmounted at the end.
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& where, const char* size) : where_(where) {
        fs::create_directories(where_);
        const std::string options = std::string("size=") + size;
        if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& error() const { return error_; }

    bool resize(const char* size) {
        const std::string options = std::string("size=") + size;
        return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }

private:
    fs::path where_;
    bool mounted_ = false;
    std::string error_;
};

TEST_F(PatchFaultTest, FullDiskFailsTheWriteAndLeavesTheTargetAlone) {
    const fs::path base = scratch_.path() / "launcher";
    SmallFileSystem disk(base, "64k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error() << "); needs root";

    std::ofstream(base / "big.bin") << "old big";
    const std::vector<std::pair<std::string, std::string>> files{{"small.bin", testing::patterned_bytes(2'000)},
                                                                 {"big.bin", testing::patterned_bytes(300'000, 3)}};
    LoopbackServer server;
    publish(server, files);

    const auto result = run(base, config_for(server));

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::DownloadFailed);
    EXPECT_EQ(result.error().message(),
              "download failed for `big.bin`: write failed: No space left on device (os error 28)");
    EXPECT_EQ(read_file(base / "small.bin"), files[0].second);
    EXPECT_EQ(read_file(base / "big.bin"), "old big");
    EXPECT_EQ(files_in(base / ".kestrelvane"), 1u);  // the partial temporary file stays

    // With room again (and the left-over removed by hand), a second run completes.
    ASSERT_TRUE(disk.resize("1m"));
    fs::remove_all(base / ".kestrelvane");
    const auto again = run(base, config_for(server));
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(again->files_patched, 1u);
    EXPECT_EQ(read_file(base / "big.bin"), files[1].second);
}

TEST_F(PatchFaultTest, PartialFileOfAFullDiskNoLongerBlocksTheNextRun) {
    const fs::path base = scratch_.path() / "launcher";
    SmallFileSystem disk(base, "64k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error() << "); needs root";
    LoopbackServer server;
    publish(server, {{"big.bin", testing::patterned_bytes(300'000)}});
    ASSERT_FALSE(run(base, config_for(server)).has_value());
    ASSERT_EQ(files_in(base / ".kestrelvane"), 1u);

    // The same disk, untouched: a file that fits only once the partial one is gone.
    const std::string fits = testing::patterned_bytes(40'000, 5);
    publish(server, {{"big.bin", fits}});
    const auto again = run(base, config_for(server));

    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(read_file(base / "big.bin"), fits);
    EXPECT_EQ(files_in(base / ".kestrelvane"), 0u);
}

}  // namespace
}  // namespace kestrelvane
