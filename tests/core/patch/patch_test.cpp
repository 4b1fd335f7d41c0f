/*
 * Drives run_patch end to end against a LoopbackServer that serves a manifest and files under
 * /files/, with a ScratchFolder as the launcher folder. PatchRunTest builds the manifest from
 * (path, content) pairs, records every report through a recording reporter, and lists the file
 * requests the server received. Tests then check the event sequence, the plan and result counts,
 * the files on disk and the temporary files left under .kestrelvane. One PatchControl serves every
 * run in a test, so tests can check that the running flag and the cancel request are handled
 * across runs. ProgressTest calls forward_download_progress directly with a closed channel of
 * chunk lengths.
 */
#include "launcher-core/patch/patch.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scratch_folder.hpp"
#include "support/loopback_server.hpp"
#include "support/manifest_builder.hpp"
#include "support/recording_reporter.hpp"
#include "support/temp_files.hpp"
#include "support/file_contents.hpp"

namespace kestrelvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::ManifestLine;
using testing::read_file;
using testing::Report;
using testing::ScratchFolder;
using ::testing::StartsWith;

// Drops every file-progress event, because their number depends on how many bytes cross the
// progress step, so the rest of the sequence can be compared exactly.
std::vector<std::string> without_progress(std::vector<std::string> events) {
    std::erase(events, "file-progress");
    return events;
}

class PatchRunTest : public ::testing::Test {
protected:
    // Both URLs point at the fixture server; data_url ends in a slash, and each file is served
    // under /files/ followed by its manifest path.
    PatchRunTest() {
        config_.manifest_url = server_.url("/manifest.toml");
        config_.data_url = server_.url("/files/");
    }

    // Serves the manifest of `files` (path, content) and each file's content.
    void publish(const std::vector<std::pair<std::string, std::string>>& files, std::size_t chunk_size = 0) {
        std::vector<ManifestLine> lines;
        // The manifest line and the served body come from the same content, so a fetched file
        // checks out as valid unless a test replaces its route afterwards.
        for (const auto& [path, content] : files) {
            lines.push_back(testing::entry_for(path, content));
            server_.serve("/files/" + path, content, 200, chunk_size);
        }
        server_.serve("/manifest.toml", testing::manifest_toml(lines));
    }

    // Always uses the fixture's control, so a run that fails or throws must clear its running flag
    // before the next run in the same test.
    Result<PatchResult> run() {
        return run_patch(control_, base_.path(), exe_path_, config_path_, config_, recorder_.handle);
    }

    // Starts a fresh log for the next run.
    void new_log() { recorder_ = testing::make_recording_reporter(); }
    // Returns the current recorder's log; after new_log this is the fresh one, so handlers set on
    // the old log no longer apply.
    testing::ReportLog& log() { return *recorder_.log; }

    std::vector<fs::path> temp_files() const { return testing::temp_files(base_.path()); }

    // Keeps request targets under /files/ with that 7-character prefix cut off, in the order
    // received, across every run of the test, because nothing here clears the server's list.
    std::vector<std::string> file_requests() const {
        std::vector<std::string> found;
        for (const auto& target : server_.requests())
            if (target.starts_with("/files/")) found.push_back(target.substr(7));
        return found;
    }

    ScratchFolder base_;
    LoopbackServer server_;  // before the control, so that the client's connections close first
    PatchControl control_;
    Config config_;
    // The launcher and its configuration are passed to run_patch as its own paths; the first test
    // shows manifest entries for them are skipped with a warning.
    fs::path exe_path_ = base_.path() / "kestrelvane_launcher";
    fs::path config_path_ = base_.path() / "kestrelvane_launcher.toml";
    testing::RecordingHandle recorder_ = testing::make_recording_reporter();
};

TEST_F(PatchRunTest, BringsADirectoryUpToDate) {
    const std::string big = testing::patterned_bytes(100'000);
    base_.write("valid.txt", "valid content");
    base_.write("changed.txt", "short");
    base_.write("same.bin", "AAAA");
    base_.write("kestrelvane_launcher", "the launcher");
    base_.write("kestrelvane_launcher.toml", "the configuration");
    // Seven entries: one valid, one missing, one with a different size, one the same size with
    // other bytes, and three that are never fetched (the launcher, a traversal path, and the
    // configuration written in other letter case).
    publish({{"valid.txt", "valid content"},
             {"kestrelvane_launcher", "a launcher from the server"},
             {"data/missing.pak", big},
             {"changed.txt", "longer content"},
             {"..\\evil.txt", "outside"},
             {"same.bin", "BBBB"},
             {"KESTRELVANE_LAUNCHER.toml", "a configuration from the server"}},
            10'000);

    const auto result = run();

    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_FALSE(control_.is_running());
    // Three warnings come before checking, one per skipped entry in manifest order; without
    // progress events, each of the three downloads gives a started and completed pair.
    EXPECT_THAT(without_progress(log().events()),
                ElementsAre("started", "manifest-downloaded", "warning", "warning", "warning", "checking", "plan-ready",
                            "file-started", "file-completed", "file-started", "file-completed", "file-started",
                            "file-completed", "completed"));

    // The configuration entry differs from config_path_ only in letter case, yet it is warned
    // about and counted as protected.
    const auto warnings = log().all<PatchWarning>();
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].path, "kestrelvane_launcher");
    EXPECT_EQ(warnings[0].message, "protected file skipped: " + exe_path_.string());
    EXPECT_EQ(warnings[1].path, "..\\evil.txt");
    EXPECT_THAT(warnings[1].message, StartsWith("invalid manifest path `..\\evil.txt`: path traversal"));
    EXPECT_EQ(warnings[2].path, "KESTRELVANE_LAUNCHER.toml");

    const auto checking = log().all<PatchChecking>();
    ASSERT_EQ(checking.size(), 1u);
    // checking is reported before any file is examined, so it shows 0 of the 4 entries left after
    // the 3 skipped ones.
    EXPECT_EQ(checking[0].checked_files, 0u);
    EXPECT_EQ(checking[0].total_files, 4u);

    // 100,000 bytes for the missing file, 14 for longer content and 4 for same.bin make 100,018;
    // valid.txt adds nothing.
    const std::uint64_t bytes = big.size() + std::string("longer content").size() + 4;
    const PatchPlan plan = log().all<PatchPlan>().at(0);
    EXPECT_EQ(plan.checked_files, 4u);
    EXPECT_EQ(plan.valid_files, 1u);
    EXPECT_EQ(plan.missing_files, 1u);
    EXPECT_EQ(plan.changed_files, 2u);
    // protected_skipped counts all three dropped entries, the traversal path included.
    EXPECT_EQ(plan.protected_skipped, 3u);
    EXPECT_EQ(plan.files_to_download, 3u);
    EXPECT_EQ(plan.bytes_to_download, bytes);
    // Items keep manifest order: changed.txt is caught by size alone, while same.bin, equal in
    // size, is caught by its hash.
    ASSERT_EQ(plan.items.size(), 3u);
    EXPECT_EQ(plan.items[0].path, "data/missing.pak");
    EXPECT_EQ(plan.items[0].reason, PlanReason::Missing);
    EXPECT_EQ(plan.items[1].path, "changed.txt");
    EXPECT_EQ(plan.items[1].reason, PlanReason::SizeMismatch);
    EXPECT_EQ(plan.items[2].path, "same.bin");
    EXPECT_EQ(plan.items[2].reason, PlanReason::HashMismatch);

    const auto started = log().all<PatchFileStarted>();
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[0].path, "data/missing.pak");
    // file_index counts from 1 among the files to download, not among the manifest entries.
    EXPECT_EQ(started[0].file_index, 1u);
    EXPECT_EQ(started[0].file_total, 3u);
    EXPECT_EQ(started[0].file_size, big.size());
    EXPECT_EQ(started[2].file_index, 3u);
    const auto completed = log().all<PatchFileCompleted>();
    ASSERT_EQ(completed.size(), 3u);
    EXPECT_EQ(completed[1].path, "changed.txt");
    EXPECT_EQ(completed[1].status, "completed");

    // 100,000 bytes cross the step once; the two small files never do.
    const auto events = log().events();
    const auto progress = log().all<PatchFileProgress>();
    ASSERT_EQ(progress.size(), 1u);
    // Index 8 is right after the first file-started: started, manifest-downloaded, three warnings,
    // checking, plan-ready and file-started fill 0 to 7, so progress comes before that file
    // completes.
    EXPECT_EQ(events[8], "file-progress");
    EXPECT_EQ(progress[0].path, "data/missing.pak");
    // The step is 65,536 bytes; the count at which it is crossed depends on chunk boundaries, so
    // only a lower bound is checked.
    EXPECT_GE(progress[0].file_downloaded_bytes, 65'536u);
    // The first file downloaded is the run's only bytes so far, so both counts agree.
    EXPECT_EQ(progress[0].total_downloaded_bytes, progress[0].file_downloaded_bytes);
    EXPECT_EQ(progress[0].file_total_bytes, big.size());
    EXPECT_EQ(progress[0].total_bytes, bytes);

    EXPECT_EQ(result->status, "completed");
    EXPECT_EQ(result->checked_files, 4u);
    EXPECT_EQ(result->files_to_patch, 3u);
    EXPECT_EQ(result->files_patched, 3u);
    EXPECT_EQ(result->bytes_downloaded, bytes);
    EXPECT_EQ(log().all<PatchResult>().at(0).bytes_downloaded, bytes);

    EXPECT_EQ(read_file(base_.path() / "data/missing.pak"), big);
    EXPECT_EQ(read_file(base_.path() / "changed.txt"), "longer content");
    EXPECT_EQ(read_file(base_.path() / "same.bin"), "BBBB");
    // The protected files keep their local content although the server publishes other bytes for
    // them.
    EXPECT_EQ(read_file(exe_path_), "the launcher");
    EXPECT_EQ(read_file(config_path_), "the configuration");
    // The traversal entry would resolve beside the scratch folder; nothing may appear there.
    EXPECT_FALSE(fs::exists(base_.path().parent_path() / "evil.txt"));
    EXPECT_TRUE(temp_files().empty());
    // valid.txt and the three skipped entries are never requested.
    EXPECT_THAT(file_requests(), ElementsAre("data/missing.pak", "changed.txt", "same.bin"));

    // Now everything is in place: the next run downloads nothing.
    new_log();
    const auto again = run();
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(again->checked_files, 4u);
    EXPECT_EQ(again->files_to_patch, 0u);
    EXPECT_EQ(again->bytes_downloaded, 0u);
    // Still three, because the list spans both runs and the second run made no file request.
    EXPECT_EQ(file_requests().size(), 3u);
}

TEST_F(PatchRunTest, EmptyManifestReportsEveryStepWithZeroCounts) {
    publish({});

    const auto result = run();

    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_THAT(log().events(), ElementsAre("started", "manifest-downloaded", "checking", "plan-ready", "completed"));
    const PatchPlan plan = log().all<PatchPlan>().at(0);
    // All counts are unsigned, so their sum is zero only if each one is zero.
    EXPECT_EQ(plan.checked_files + plan.valid_files + plan.missing_files + plan.changed_files + plan.protected_skipped +
                  plan.files_to_download + plan.bytes_to_download,
              0u);
    EXPECT_TRUE(plan.items.empty());
    EXPECT_EQ(result->checked_files + result->files_to_patch + result->files_patched + result->bytes_downloaded, 0u);
}

TEST_F(PatchRunTest, ManifestAnswers) {
    const std::string empty_manifest = testing::manifest_toml({});
    // A TLS server with a self-signed certificate; the run is expected to reject it with a message
    // naming the certificate.
    LoopbackServer tls_server(LoopbackServer::Tls::SelfSigned);
    tls_server.serve("/manifest.toml", empty_manifest);
    const testing::RefusingPort refusing;
    // A 404 HTML page fails as a parse error rather than a download error, so the status code is
    // not what rejects it.
    server_.serve("/html", "<html><body>Not Found</body></html>", 404);
    // A 500 status with a valid body completes, so the manifest is judged by its content.
    server_.serve("/error-but-valid", empty_manifest, 500);
    // The expected index, 26, is this byte: manifest_version (16 characters), the 4 characters of
    // " = 1", the newline and "# caf" together come to 26.
    server_.serve("/latin1", "manifest_version = 1\n# caf\xe9\n");
    // Serves only the first 10 bytes against the full manifest length; the run reports a download
    // failure instead of parsing the short text.
    server_.serve_cut("/cut", empty_manifest.substr(0, 10), empty_manifest.size());
    // The redirect leads to the 500 route with a valid body, so following it gives a completed
    // run.
    server_.redirect("/moved", "/error-but-valid");

    struct Case {
        std::string url;
        std::optional<ErrorKind> kind;  // none: the run completes
        std::string message_part;
    };
    const std::vector<Case> cases{
        {server_.url("/html"), ErrorKind::ManifestParseFailed, "manifest parse failed: "},
        {server_.url("/error-but-valid"), std::nullopt, ""},
        {server_.url("/moved"), std::nullopt, ""},
        {server_.url("/latin1"), ErrorKind::ManifestParseFailed,
         "manifest parse failed: manifest is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 26"},
        {server_.url("/cut"), ErrorKind::ManifestDownloadFailed, "manifest download failed: "},
        {refusing.url("/manifest.toml"), ErrorKind::ManifestDownloadFailed, "manifest download failed: "},
        {tls_server.url("/manifest.toml"), ErrorKind::ManifestDownloadFailed, "certificate"},
    };
    for (const Case& c : cases) {
        new_log();
        config_.manifest_url = c.url;
        const auto result = run();
        // Every case, failing or not, must leave the control idle, because the next case reuses
        // it.
        EXPECT_FALSE(control_.is_running());
        if (!c.kind) {
            EXPECT_TRUE(result.has_value()) << c.url << ": " << result.error().message();
            continue;
        }
        ASSERT_FALSE(result.has_value()) << c.url;
        EXPECT_EQ(result.error().kind(), *c.kind) << c.url << ": " << result.error().message();
        EXPECT_THAT(result.error().message(), HasSubstr(c.message_part)) << c.url;
        // A failed manifest stops the run after its first event, before manifest-downloaded or any
        // warning.
        EXPECT_THAT(log().events(), ElementsAre("started")) << c.url;
    }
}

TEST_F(PatchRunTest, FailedFileEndsTheRunAndLeavesItsTargetAlone) {
    // b.bin has local content, so every failed download of it must leave old b in place.
    base_.write("b.bin", "old b");
    const std::vector<std::pair<std::string, std::string>> files{
        {"a.bin", "new a"}, {"b.bin", testing::patterned_bytes(50'000)}, {"c.bin", "new c"}};

    struct Case {
        std::string name;
        std::function<void()> break_b;
        ErrorKind kind;
        std::string message;
        std::size_t temp_files_left;
    };
    // temp_files_left: a transfer that breaks leaves its temporary file, while a hash mismatch
    // leaves none.
    const std::vector<Case> cases{
        {"missing on the server", [&] { server_.serve("/files/b.bin", "<html/>", 404); }, ErrorKind::DownloadFailed,
         "download failed for `b.bin`: server returned 404 Not Found", 1},
        {"cut mid-body", [&] { server_.serve_cut("/files/b.bin", std::string(20'000, 'x'), 50'000); },
         ErrorKind::DownloadFailed, "download failed for `b.bin`: chunk error: ", 1},
        {"wrong content", [&] { server_.serve("/files/b.bin", "not the published content"); }, ErrorKind::HashMismatch,
         "hash mismatch for `", 0},
    };
    for (const Case& c : cases) {
        new_log();
        // Each case starts alike, with no temporary folder and no a.bin, so a.bin is downloaded
        // again before b.bin fails.
        fs::remove_all(base_.path() / ".kestrelvane");
        fs::remove(base_.path() / "a.bin");
        publish(files);
        // Replaces the b.bin route after publish, so the manifest still describes the 50,000
        // published bytes.
        c.break_b();

        const auto result = run();

        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind(), c.kind) << c.name << ": " << result.error().message();
        EXPECT_THAT(result.error().message(), StartsWith(c.message)) << c.name;
        EXPECT_FALSE(control_.is_running());
        // The run stops on b.bin with no file-completed for it, and c.bin never starts.
        EXPECT_THAT(without_progress(log().events()),
                    ElementsAre("started", "manifest-downloaded", "checking", "plan-ready", "file-started",
                                "file-completed", "file-started"))
            << c.name;
        EXPECT_EQ(read_file(base_.path() / "a.bin"), "new a") << c.name;
        EXPECT_EQ(read_file(base_.path() / "b.bin"), "old b") << c.name;
        EXPECT_FALSE(fs::exists(base_.path() / "c.bin")) << c.name;
        EXPECT_EQ(temp_files().size(), c.temp_files_left) << c.name;
    }
    // Over all three cases, c.bin is never requested: the run stops before fetching the next file.
    EXPECT_THAT(file_requests(), ::testing::Not(::testing::Contains("c.bin")));
}

TEST_F(PatchRunTest, TemporaryFilesOfEarlierRunsGoBeforeTheFirstDownload) {
    const fs::path temp = base_.path() / ".kestrelvane";
    // Two names in the form the run uses for its own temporary files, which it is expected to
    // remove.
    const std::set<std::string> stale{"0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.kestrelvane.tmp",
                                      "00000000-0000-4000-b000-000000000000.kestrelvane.tmp"};
    // Each look-alike differs from that form in one way: upper-case letters, one character short,
    // an extra suffix, an unrelated name, and a folder with a matching name.
    const std::set<std::string> look_alikes{
        "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0.kestrelvane.tmp", "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f.kestrelvane.tmp",
        "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.kestrelvane.tmp.bak", "notes.txt",
        "11111111-2222-4333-8444-555555555555.kestrelvane.tmp"};  // the last one a folder
    for (const std::string& name : stale) base_.write(temp / name, "partial");
    for (const std::string& name : look_alikes) base_.write(temp / name, "not a download");
    // Replaces the file just written under this name with a folder of the same name.
    fs::remove(temp / "11111111-2222-4333-8444-555555555555.kestrelvane.tmp");
    fs::create_directories(temp / "11111111-2222-4333-8444-555555555555.kestrelvane.tmp");
    const auto names = [&] {
        std::set<std::string> found;
        for (const fs::path& file : temp_files()) found.insert(file.filename().string());
        return found;
    };
    std::set<std::string> everything = stale;
    everything.insert(look_alikes.begin(), look_alikes.end());

    // A run that ends before its plan has written nothing, and removes nothing either.
    server_.serve("/manifest.toml", "[files");
    // This manifest text does not parse, so the run ends before its plan and every name must
    // remain.
    ASSERT_FALSE(run().has_value());
    EXPECT_EQ(names(), everything);

    new_log();
    publish({{"a.bin", "new a"}});
    const auto result = run();

    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(read_file(base_.path() / "a.bin"), "new a");
    // After a run that reaches its plan, only the stale names are gone; every look-alike remains,
    // the folder included.
    EXPECT_EQ(names(), look_alikes);
    // The unrelated file also keeps its content.
    EXPECT_EQ(read_file(temp / "notes.txt"), "not a download");
}

TEST_F(PatchRunTest, SizeInTheManifestDoesNotDecideADownloadedFile) {
    server_.serve("/files/a.bin", "abc");
    // The manifest claims 999 bytes for a 3-byte file whose MD5 matches.
    server_.serve("/manifest.toml", testing::manifest_toml({ManifestLine{"a.bin", 999, testing::md5_hex("abc")}}));

    const auto result = run();

    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(read_file(base_.path() / "a.bin"), "abc");
    // The result counts the bytes actually received, while the plan keeps the manifest's size.
    EXPECT_EQ(result->bytes_downloaded, 3u);
    EXPECT_EQ(log().all<PatchPlan>().at(0).bytes_to_download, 999u);
}

// Where a cancel request comes from, and what it must leave behind.
TEST_F(PatchRunTest, CancelIsHonouredAtEachPoint) {
    // Exactly one progress step, so this file's only progress report comes with its last chunk.
    const std::string exact_step = testing::patterned_bytes(65'536);
    // Used only by the streaming case, which sends it in 10,000-byte pieces.
    const std::string big = testing::patterned_bytes(300'000, 1);

    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::vector<std::string> events;  // without progress
        bool a_installed;
        std::vector<std::string> requested;
    };
    const std::vector<Case> cases{
        {"while the manifest is fetched",
         [&] {
             const std::string manifest = testing::manifest_toml(
                 {testing::entry_for("a.bin", "new a"), testing::entry_for("b.bin", exact_step)});
             // The cancel arrives while the run waits for its manifest; the run still reports its
             // plan, then stops before any file.
             server_.route("/manifest.toml", [&, manifest](const httplib::Request&, httplib::Response& response) {
                 // A run is in progress, so the request is accepted.
                 EXPECT_TRUE(control_.request_cancel());
                 response.set_content(manifest, "text/plain");
             });
         },
         {"started", "manifest-downloaded", "checking", "plan-ready"},
         false,
         {}},
        {"before a later file",
         [&] {
             log().on_report = [&](const Report& report) {
                 // Cancels once a.bin is installed; b.bin is then never requested.
                 if (report.event == "file-completed") control_.request_cancel();
             };
         },
         {"started", "manifest-downloaded", "checking", "plan-ready", "file-started", "file-completed"},
         true,
         {"a.bin"}},
        {"right after the file started",
         [&] {
             log().on_report = [&](const Report& report) {
                 // Cancels on a.bin's file-started, before its request, so nothing is requested or
                 // installed.
                 if (report.event == "file-started") control_.request_cancel();
             };
         },
         {"started", "manifest-downloaded", "checking", "plan-ready", "file-started"},
         false,
         {}},
        {"while the body streams",
         [&] {
             publish({{"a.bin", "new a"}, {"b.bin", big}});
             server_.route("/files/b.bin", [&](const httplib::Request&, httplib::Response& response) {
                 response.set_chunked_content_provider("application/octet-stream",
                                                       [&](std::size_t offset, httplib::DataSink& sink) {
                                                           // Each call sends 10,000 bytes from offset, and the
                                                           // body ends when offset reaches 300,000.
                                                           if (offset >= big.size()) {
                                                               sink.done();
                                                               return true;
                                                           }
                                                           // From the fourth piece on, each call asks again;
                                                           // the run must stop mid-body, keep old b, and leave
                                                           // no temporary file.
                                                           if (offset >= 30'000) control_.request_cancel();
                                                           return sink.write(big.data() + offset, 10'000);
                                                       });
             });
         },
         {"started", "manifest-downloaded", "checking", "plan-ready", "file-started", "file-completed", "file-started"},
         true,
         {"a.bin", "b.bin"}},
        {"after the last chunk was verified",
         [&] {
             // 65,536 bytes reach the progress step only with their last chunk, which is
             // already written when the report asks for the cancel.
             log().on_report = [&](const Report& report) {
                 // The cancel comes after every byte is in, yet b.bin must still keep old b.
                 if (report.event == "file-progress") control_.request_cancel();
             };
         },
         {"started", "manifest-downloaded", "checking", "plan-ready", "file-started", "file-completed", "file-started"},
         true,
         {"a.bin", "b.bin"}},
    };
    for (const Case& c : cases) {
        new_log();
        // Resets per case: no temporary folder, no a.bin, old b, and both routes published again,
        // because the streaming case replaced the b.bin route.
        fs::remove_all(base_.path() / ".kestrelvane");
        fs::remove(base_.path() / "a.bin");
        base_.write("b.bin", "old b");
        publish({{"a.bin", "new a"}, {"b.bin", exact_step}});
        // The request list spans all cases, so only requests made after this point are compared.
        const std::size_t requests_before = file_requests().size();
        c.arrange();

        const auto result = run();

        ASSERT_FALSE(result.has_value()) << c.name;
        // Every case ends as DownloadCancelled, including the one cancelled during the manifest
        // fetch.
        EXPECT_EQ(result.error().kind(), ErrorKind::DownloadCancelled) << c.name << ": " << result.error().message();
        EXPECT_FALSE(control_.is_running()) << c.name;
        EXPECT_EQ(without_progress(log().events()), c.events) << c.name;
        EXPECT_EQ(fs::exists(base_.path() / "a.bin"), c.a_installed) << c.name;
        EXPECT_EQ(read_file(base_.path() / "b.bin"), "old b") << c.name;
        // Unlike a failed download, a cancelled one leaves no temporary file.
        EXPECT_TRUE(temp_files().empty()) << c.name;
        const auto requests = file_requests();
        EXPECT_EQ(
            std::vector<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(requests_before), requests.end()),
            c.requested)
            << c.name;
    }
}

TEST_F(PatchRunTest, CancelWithNothingToDownloadCompletesAndLastsUntilTheNextRun) {
    base_.write("a.bin", "same");
    const std::string manifest = testing::manifest_toml({testing::entry_for("a.bin", "same")});
    server_.route("/manifest.toml", [&](const httplib::Request&, httplib::Response& response) {
        // The cancel arrives during the manifest fetch, but with nothing to download the run
        // completes and the request stays set.
        control_.request_cancel();
        response.set_content(manifest, "text/plain");
    });

    ASSERT_TRUE(run().has_value());
    // The request outlives the run that had no download to stop.
    EXPECT_TRUE(control_.cancel_requested.load());

    // The next run clears the request at its start, so its download goes ahead.
    publish({{"a.bin", "different"}});
    const auto next = run();
    ASSERT_TRUE(next.has_value()) << next.error().message();
    EXPECT_EQ(read_file(base_.path() / "a.bin"), "different");
}

TEST_F(PatchRunTest, SecondRunIsRefusedWhileOneIsInProgress) {
    publish({{"a.bin", "new a"}});
    auto second = testing::make_recording_reporter();
    std::optional<Result<PatchResult>> refused;
    bool running_at_completion = false;
    log().on_report = [&](const Report& report) {
        // The second call is made from inside a report of the first run, while that run is still
        // in progress.
        if (report.event == "plan-ready")
            refused = run_patch(control_, base_.path(), exe_path_, config_path_, config_, second.handle);
        if (report.event == "completed") running_at_completion = control_.is_running();
    };

    const auto result = run();

    ASSERT_TRUE(refused.has_value());
    ASSERT_FALSE(refused->has_value());
    EXPECT_EQ(refused->error().kind(), ErrorKind::PatchAlreadyRunning);
    // The refused run reports nothing, not even started.
    EXPECT_TRUE(second.log->events().empty());
    ASSERT_TRUE(result.has_value()) << result.error().message();
    // The flag is still set when completed is reported and is cleared only once run_patch returns.
    EXPECT_TRUE(running_at_completion);
    EXPECT_FALSE(control_.is_running());
    // A completed run leaves no cancel request behind.
    EXPECT_FALSE(control_.cancel_requested.load());
}

TEST_F(PatchRunTest, RunThatUnwindsReleasesTheRunningFlag) {
    publish({{"a.bin", "new a"}});
    log().on_report = [](const Report& report) {
        // The exception leaves run_patch, yet the running flag must be cleared.
        if (report.event == "plan-ready") throw std::runtime_error("the reporter broke");
    };

    EXPECT_THROW((void)run(), std::runtime_error);
    EXPECT_FALSE(control_.is_running());
}

TEST_F(PatchRunTest, CancelRequestWithoutARunChangesNothing) {
    // With no run in progress, the request is refused and nothing is set.
    EXPECT_FALSE(control_.request_cancel());
    EXPECT_FALSE(control_.cancel_requested.load());
}

TEST_F(PatchRunTest, FileWhoseProgressTaskFailsAddsNothingToTheTotal) {
    // Only big.bin crosses the 65,536-byte step, so only its download reaches the throwing report.
    publish({{"big.bin", testing::patterned_bytes(100'000)}, {"small.bin", testing::patterned_bytes(10'000)}});
    log().on_report = [](const Report& report) {
        if (report.event == "file-progress") throw std::runtime_error("the reporter broke");
    };

    const auto result = run();

    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->files_patched, 2u);
    // big.bin is installed and counted as patched, but its 100,000 bytes are left out of the
    // total; only small.bin's 10,000 count.
    EXPECT_EQ(result->bytes_downloaded, 10'000u);
    EXPECT_EQ(read_file(base_.path() / "big.bin"), testing::patterned_bytes(100'000));
    EXPECT_EQ(log().all<PatchFileProgress>().size(), 1u);  // the one that threw
}

// The progress task, fed exact chunk lengths.
class ProgressTest : public ::testing::Test {
protected:
    // Queues each length, closes the channel, then forwards them as file file_index of 2 with
    // 100,000 file bytes and 250,000 run bytes; returns the run total after this file.
    std::uint64_t forward(std::vector<std::uint64_t> lengths, std::uint64_t start_total, std::size_t file_index = 1) {
        ProgressChannel channel;
        for (const std::uint64_t length : lengths) channel.send(length);
        channel.close();
        return forward_download_progress("data/a.pak", channel, recorder_.handle, start_total, file_index, 2, 100'000,
                                         250'000);
    }

    std::vector<PatchFileProgress> reports() const { return recorder_.log->all<PatchFileProgress>(); }

    testing::RecordingHandle recorder_ = testing::make_recording_reporter();
};

TEST_F(ProgressTest, ReportsOnTheChunkThatCompletesAStepAndNotAtTheEnd) {
    // The totals go 40,000, then 80,000, which crosses 65,536 and gives the one report; 100,000
    // crosses no further step, and no closing report follows.
    EXPECT_EQ(forward({40'000, 40'000, 20'000}, 0), 100'000u);

    const auto progress = reports();
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].path, "data/a.pak");
    EXPECT_EQ(progress[0].file_index, 1u);
    EXPECT_EQ(progress[0].file_total, 2u);
    EXPECT_EQ(progress[0].file_downloaded_bytes, 80'000u);
    EXPECT_EQ(progress[0].file_total_bytes, 100'000u);
    EXPECT_EQ(progress[0].total_downloaded_bytes, 80'000u);
    EXPECT_EQ(progress[0].total_bytes, 250'000u);
}

TEST_F(ProgressTest, SecondFileCountsItsStepFromTheRunTotalItStartedAt) {
    // 50,000 stays below the step, so there is no report.
    const std::uint64_t after_first = forward({50'000}, 0);
    EXPECT_EQ(after_first, 50'000u);
    EXPECT_TRUE(reports().empty());

    // The step counts from where this file started: its bytes go 20,000, 40,000 and 70,000, so
    // only the third chunk passes 65,536, when the run total is 120,000.
    EXPECT_EQ(forward({20'000, 20'000, 30'000}, after_first, 2), 120'000u);

    const auto progress = reports();
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].file_index, 2u);
    EXPECT_EQ(progress[0].file_downloaded_bytes, 70'000u);
    EXPECT_EQ(progress[0].total_downloaded_bytes, 120'000u);
}

TEST_F(ProgressTest, OneLargeChunkGivesOneReport) {
    // One 200,000-byte chunk passes three step boundaries but gives a single report.
    EXPECT_EQ(forward({200'000}, 0), 200'000u);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].file_downloaded_bytes, 200'000u);
}

}  // namespace
}  // namespace kestrelvane
