// The real executable in desktop mode: its window under the test run's X server, a test page on
// a loopback server that drives the commands and reports back, and the window closed the way a
// window manager closes it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/scratch_folder.hpp"
#include "support/file_contents.hpp"
#include "support/gate.hpp"
#include "support/desktop_process.hpp"
#include "support/loopback_server.hpp"
#include "support/manifest_builder.hpp"
#include "support/page_reports.hpp"
#include "support/process_stat.hpp"
#include "support/tmpfs_mount.hpp"
#include "support/x_display.hpp"

namespace kestrelvane::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// A patch event as the page received it: its name and its payload.
using Event = std::pair<std::string, json>;

Event event(std::string name, std::string_view payload) { return {std::move(name), json::parse(payload)}; }

// How every run begins.
const Event run_started = event("patch:started", R"({"status":"started"})");
const Event manifest_downloaded = event("patch:manifest-downloaded", R"({"status":"manifest-downloaded"})");

constexpr auto report_limit = 30s;
constexpr auto window_limit = 30s;
constexpr auto exit_limit = 30s;

// Painted by the test page; the screenshot looks for it.
constexpr unsigned page_red = 30, page_green = 144, page_blue = 255;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The loopback server answers bytes; a page must come as HTML to be shown.
void serve_page(LoopbackServer& server, const std::string& path, std::string html) {
    server.route(path, [html = std::move(html)](const httplib::Request&, httplib::Response& response) {
        response.set_content(html, "text/html");
    });
}

// Sends the first `head` bytes of `body` at once and the rest only when the gate opens.
httplib::Server::Handler held_back(std::string body, std::size_t head, std::shared_ptr<Gate> gate) {
    return [body = std::move(body), head, gate](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [body, head, gate](std::size_t offset, httplib::DataSink& sink) {
                                                  if (offset == 0) return sink.write(body.data(), head);
                                                  if (offset < body.size()) {
                                                      gate->wait(90s);
                                                      return sink.write(body.data() + offset, body.size() - offset);
                                                  }
                                                  sink.done();
                                                  return true;
                                              });
    };
}

// What every test page and frame shares: reports to the test (one small GET each, so that no
// report outgrows a request line) and invocation outcomes as plain values.
constexpr const char* page_prelude = R"js(
const inflight = [];
const send = (name, value) => {
  const sent = fetch('@REPORT_URL@?r=' + encodeURIComponent(JSON.stringify({ name, value })), { mode: 'no-cors' });
  inflight.push(sent.catch(() => {}));
  return sent;
};
const flush = () => Promise.all(inflight);
const outcome = (promise) => promise.then((ok) => ({ ok }), (error) => ({ error: String(error) }));
const text = (value) => JSON.stringify(value);
)js";

// Records every patch event in order of arrival as [name, payload text] and reports each as
// "event-<n>"; arrival() waits for an event of a name from a given index on.
constexpr const char* event_recorder = R"js(
const seen = [];
let waiters = [];
async function record() {
  for (const name of ['patch:started', 'patch:manifest-downloaded', 'patch:checking', 'patch:plan-ready',
                      'patch:file-started', 'patch:file-progress', 'patch:file-completed', 'patch:warning',
                      'patch:error', 'patch:completed'])
    await window.kestrelvane.event.listen(name, (event) => {
      const entry = [event.event, JSON.stringify(event.payload)];
      send('event-' + seen.length, entry);
      seen.push(entry);
      const waiting = waiters;
      waiters = [];
      waiting.forEach((check) => check());
    });
}
const arrival = (names, from) => new Promise((resolve) => {
  const check = () => {
    const at = seen.findIndex((entry, index) => index >= from && names.includes(entry[0]));
    if (at >= 0) resolve(at); else waiters.push(check);
  };
  check();
});
const settled = (from) => arrival(['patch:completed', 'patch:error'], from);
// The outcome, and whether an event of the name (from the index on) had come before it.
const answered = (promise, name, from) => outcome(promise).then((result) =>
  ({ ...result, after: seen.some((entry, index) => index >= from && entry[0] === name) }));
)js";

constexpr const char* page_head = R"html(<!doctype html>
<html><head><style>html, body { margin: 0; height: 100%; background: rgb(30, 144, 255); }</style></head><body>
)html";

// Commands and events with no run in the way, and frames of other origins that the grant
// admits (localhost, another port of 127.0.0.1, shell.localhost as local content) but that are
// not the launcher page's origin.
constexpr const char* commands_page = R"html(
<iframe src="@LOCALHOST_FRAME@"></iframe>
<iframe src="@OTHER_PORT_FRAME@"></iframe>
<iframe src="@SHELL_LOCALHOST_FRAME@"></iframe>
<script>@PRELUDE@ @RECORDER@
(async () => {
  const api = window.kestrelvane;
  await record();
  send('status', await outcome(api.invoke('get_status').then(text)));
  send('cancel_idle', await outcome(api.invoke('cancel_patch')));
  send('unknown_alias', await outcome(api.invoke('call_alias', { alias: 'x' })));
  send('alias', await outcome(api.invoke('call_alias', { alias: 'tool' }).then(text)));
  send('patch', await answered(api.invoke('patch_files').then(text), 'patch:completed', 0));
  await settled(0);
  send('events', seen.length);
})();
</script></body></html>)html";

constexpr const char* frame_page = R"html(<!doctype html>
<html><body><script>@PRELUDE@
const frame = new URLSearchParams(location.search).get('frame');
outcome(window.kestrelvane.invoke('get_status')).then((result) => send('frame-' + frame, result));
</script></body></html>)html";

// Commands while a run holds the running flag: its download waits for the test's first gate.
// Then a second run is cancelled during its download, which waits for the second gate, and the
// page asks the application to exit.
constexpr const char* run_page = R"html(
<script>@PRELUDE@ @RECORDER@
(async () => {
  const api = window.kestrelvane;
  await record();
  const first = outcome(api.invoke('patch_files').then(text));
  await arrival(['patch:file-started'], 0);
  send('during', {
    status: await outcome(api.invoke('get_status').then(text)),
    second: await answered(api.invoke('patch_files'), 'patch:error', 0),
    exit: await outcome(api.invoke('app_exit')),
    alias: await outcome(api.invoke('call_alias', { alias: 'tool' })),
    unknown_alias: await outcome(api.invoke('call_alias', { alias: 'nope' })),
  });
  send('first', await first);
  await settled(0);
  const firstEnd = seen.length;
  send('first_events', firstEnd);

  const next = answered(api.invoke('patch_files'), 'patch:error', firstEnd);
  await arrival(['patch:file-started'], firstEnd);
  send('cancel', await outcome(api.invoke('cancel_patch')));
  send('next', await next);
  await settled(firstEnd);
  send('next_events', seen.length);
  send('status_after', await outcome(api.invoke('get_status').then(text)));
  await flush();
  await send('exiting', true);
  api.invoke('app_exit');
})();
</script></body></html>)html";

// One launcher folder: a copy of the executable, its configuration naming pages, manifest and
// data on the loopback server, and an alias whose target leaves a marker in the folder.
class DesktopRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        dir_ = fs::canonical(scratch_.path()) / "launcher";
        fs::create_directories(dir_);
        exe_ = dir_ / "kestrelvane_launcher";
        fs::copy_file(KESTRELVANE_LAUNCHER, exe_);
        config_ = dir_ / "kestrelvane_launcher.toml";
        tool_ = dir_ / "tool.exe";
        std::ofstream(tool_) << "#!/bin/sh\npwd > started.marker\n";
        fs::permissions(tool_, fs::perms::owner_all);
        server_.route("/report", [this](const httplib::Request& request, httplib::Response&) {
            reports_.add(request.get_param_value("r"));
        });
    }

    std::string page(std::string body, const std::string& report_url) const {
        body = replace_all(std::move(body), "@RECORDER@", event_recorder);
        body = replace_all(std::move(body), "@PRELUDE@", page_prelude);
        return replace_all(std::move(body), "@REPORT_URL@", report_url);
    }

    void write_config(std::string_view window = "width = 640\nheight = 480\n") const {
        std::ofstream(config_) << "config_version = 1\n"
                                  "title = \"Desktop E2E\"\n"
                                  "launcher_url = \""
                               << launcher_url()
                               << "\"\n"
                                  "manifest_url = \""
                               << server_.url("/manifest.toml")
                               << "\"\n"
                                  "data_url = \""
                               << server_.url("/files/")
                               << "\"\n"
                                  "[calls]\ntool = \"tool.exe\"\n"
                                  "[window]\n"
                               << window << "[security]\nallow_http = true\n";
    }

    [[nodiscard]] std::string launcher_url() const { return server_.url(launcher_path_); }

    // The get_status answer as the page receives it.
    [[nodiscard]] std::string status_text(bool running) const {
        return R"({"config_loaded":true,"title":"Desktop E2E","launcher_url":")" + launcher_url() +
               R"(","aliases":["tool"],"patch_running":)" + (running ? "true" : "false") + R"(,"last_error":null})";
    }

    // The launcher, with its data, caches and settings in the scratch folder, and more of the
    // environment set where the test needs it.
    std::unique_ptr<DesktopProcess> start(bool without_stdout = false,
                                          std::map<std::string, std::string> environment = {}) {
        const fs::path& home = scratch_.path();
        environment.emplace("XDG_DATA_HOME", (home / "data").string());
        environment.emplace("XDG_CACHE_HOME", (home / "cache").string());
        environment.emplace("XDG_CONFIG_HOME", (home / "config").string());
        return std::make_unique<DesktopProcess>(
            exe_, home,
            DesktopProcess::Options{
                .args = {}, .environment = std::move(environment), .without_stdout = without_stdout});
    }

    // The events that the page recorded from index `from` up to `to`.
    std::vector<Event> events(std::size_t from, std::size_t to) {
        std::vector<std::string> names;
        for (std::size_t i = from; i < to; ++i) names.push_back("event-" + std::to_string(i));
        EXPECT_TRUE(reports_.wait_for(names, report_limit)) << reports_.dump();
        std::vector<Event> recorded;
        for (const auto& name : names) {
            const json entry = reports_[name];
            if (entry.is_array() && entry.size() == 2 && entry[0].is_string() && entry[1].is_string())
                recorded.emplace_back(entry[0], json::parse(entry[1].get<std::string>(), nullptr, false));
            else
                recorded.emplace_back(name + " missing", entry);
        }
        return recorded;
    }

    // What a failed wait shows: the reports, the requests the server saw and what the launcher wrote.
    // Closing the window as a user would ends the launcher with 0.
    static void close_window_expecting_zero(DesktopProcess& app) {
        XDisplay display;
        ASSERT_TRUE(display.open());
        const auto window = display.find_window("Desktop E2E", window_limit);
        ASSERT_TRUE(window);
        display.request_close(*window);
        EXPECT_EQ(app.wait_exit(exit_limit), 0) << app.err();
    }

    [[nodiscard]] std::string diagnostics(const DesktopProcess& app) const {
        std::string text = "reports: " + reports_.dump() + "\nrequests:";
        for (const auto& target : server_.requests()) text += " " + target.substr(0, 80);
        return text + "\nstandard error:\n" + app.err();
    }

    [[nodiscard]] std::size_t reported_count(const std::string& name) {
        const json count = reports_[name];
        return count.is_number_unsigned() ? count.get<std::size_t>() : 0;
    }

    ScratchFolder scratch_;
    PageReports reports_;  // outlives the server that fills it
    LoopbackServer server_;
    fs::path dir_;
    fs::path exe_;
    fs::path config_;
    fs::path tool_;
    std::string launcher_path_ = "/index.html";
};

TEST_F(DesktopRun, PageDrivesCommandsAndEventsAndClosingTheWindowEndsWithZero) {
    write_config();
    LoopbackServer other_port;
    const std::string frame = page(frame_page, server_.url("/report"));
    serve_page(server_, "/frame.html", frame);
    serve_page(other_port, "/frame.html", frame);
    const std::string localhost_frame = "http://localhost:" + std::to_string(server_.port()) + "/frame.html";
    // Any local service is reachable under a name in .localhost; the shell serves nothing there.
    const std::string shell_localhost_frame = "http://shell.localhost:" + std::to_string(server_.port()) +
                                              "/frame.html?frame=shell-localhost";
    std::string index = replace_all(page_head + page(commands_page, "/report"), "@LOCALHOST_FRAME@",
                                    localhost_frame + "?frame=localhost");
    index = replace_all(std::move(index), "@OTHER_PORT_FRAME@", other_port.url("/frame.html?frame=other-port"));
    serve_page(server_, "/index.html", replace_all(std::move(index), "@SHELL_LOCALHOST_FRAME@", shell_localhost_frame));
    const std::string big = patterned_bytes(300'000);
    server_.serve("/manifest.toml",
                  manifest_toml({entry_for("small.txt", "hello\n"), entry_for("big.pak", big),
                                 entry_for("same.txt", "same"), entry_for("kestrelvane_launcher", "x")}));
    server_.serve("/files/small.txt", "hello\n");
    server_.serve("/files/big.pak", big, 200, 16'384);
    std::ofstream(dir_ / "same.txt") << "same";

    auto app = start();
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(reports_.wait_for({"status", "cancel_idle", "unknown_alias", "alias", "patch", "events",
                                   "frame-localhost", "frame-other-port", "frame-shell-localhost"},
                                  report_limit))
        << diagnostics(*app);

    EXPECT_EQ(reports_["status"], json({{"ok", status_text(false)}}));
    EXPECT_EQ(reports_["cancel_idle"], json({{"error", "PATCH_NOT_RUNNING"}}));
    EXPECT_EQ(reports_["unknown_alias"], json({{"error", "unknown alias: x"}}));
    // The grant admits both frames; only the launcher page's own origin may invoke commands.
    EXPECT_EQ(reports_["frame-localhost"], json({{"error", "Command get_status not allowed by ACL"}}));
    EXPECT_EQ(reports_["frame-other-port"], json({{"error", "Command get_status not allowed by ACL"}}));
    EXPECT_EQ(reports_["frame-shell-localhost"], json({{"error", "Command get_status not allowed by ACL"}}));

    // The members come sorted by name, the pid is the started program's.
    const std::string alias = reports_["alias"].value("ok", "");
    const json launched = json::parse(alias, nullptr, false);
    ASSERT_TRUE(launched.is_object() && launched["pid"].is_number_unsigned()) << reports_["alias"];
    EXPECT_EQ(alias, R"({"alias":"tool","pid":)" + std::to_string(launched["pid"].get<unsigned>()) +
                         R"(,"started":true,"target":")" + tool_.string() + R"("})");
    const fs::path marker = dir_ / "started.marker";
    for (int i = 0; i < 300 && !fs::exists(marker); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(read_file(marker), dir_.string() + "\n") << "the alias target did not run in the launcher folder";

    const std::string result = R"({"status":"completed","checked_files":3,"files_to_patch":2,"files_patched":2,)"
                               R"("bytes_downloaded":300006})";
    EXPECT_EQ(reports_["patch"], json({{"ok", result}, {"after", true}}));
    std::vector<Event> recorded = events(0, reported_count("events"));
    std::vector<Event> progress;
    std::erase_if(recorded, [&](const Event& event) {
        if (event.first != "patch:file-progress") return false;
        progress.push_back(event);
        return true;
    });
    const std::vector<Event> expected{
        run_started,
        manifest_downloaded,
        {"patch:warning",
         {{"code", "ProtectedFileSkipped"},
          {"details", {{"path", "kestrelvane_launcher"}, {"message", "protected file skipped: " + exe_.string()}}}}},
        event("patch:checking", R"({"checked_files":0,"total_files":3})"),
        event("patch:plan-ready",
              R"({"checked_files":3,"valid_files":1,"missing_files":2,"changed_files":0,"protected_skipped":1,)"
              R"("files_to_download":2,"bytes_to_download":300006,"items":[)"
              R"({"path":"small.txt","reason":"Missing","size":6},)"
              R"({"path":"big.pak","reason":"Missing","size":300000}]})"),
        event("patch:file-started", R"({"path":"small.txt","file_index":1,"file_total":2,"file_size":6})"),
        event("patch:file-completed", R"({"path":"small.txt","file_index":1,"file_total":2,"status":"completed"})"),
        event("patch:file-started", R"({"path":"big.pak","file_index":2,"file_total":2,"file_size":300000})"),
        event("patch:file-completed", R"({"path":"big.pak","file_index":2,"file_total":2,"status":"completed"})"),
        {"patch:completed", json::parse(result)},
    };
    EXPECT_EQ(recorded, expected);
    // Progress of the large file only, between its start and its completion, in steps of at
    // least 64 KiB of the run's total.
    ASSERT_FALSE(progress.empty());
    std::uint64_t previous_total = 6;
    for (const auto& [name, payload] : progress) {
        EXPECT_EQ(payload["path"], "big.pak");
        EXPECT_EQ(payload["file_index"], 2);
        EXPECT_EQ(payload["file_total_bytes"], 300000);
        EXPECT_EQ(payload["total_bytes"], 300006);
        const auto total = payload["total_downloaded_bytes"].get<std::uint64_t>();
        EXPECT_EQ(total, 6 + payload["file_downloaded_bytes"].get<std::uint64_t>());
        EXPECT_GE(total, previous_total + 65'536);
        previous_total = total;
    }
    EXPECT_EQ(read_file(dir_ / "small.txt"), "hello\n");
    EXPECT_EQ(read_file(dir_ / "big.pak"), big);

    XDisplay display;
    ASSERT_TRUE(display.open());
    const auto window = display.find_window("Desktop E2E", window_limit);
    ASSERT_TRUE(window);
    EXPECT_GE(display.wait_for_colour(*window, page_red, page_green, page_blue, 10'000, 30s), 10'000u)
        << "the page's colour is missing from the window";

    display.request_close(*window);
    EXPECT_EQ(app->wait_exit(exit_limit), 0) << app->err();
}

TEST_F(DesktopRun, RunInProgressRefusesCommandsAndCanBeCancelled) {
    write_config();
    serve_page(server_, "/index.html", page_head + page(run_page, "/report"));
    const std::string slow = patterned_bytes(40'000, 1);
    const std::string cancelled = patterned_bytes(40'000, 2);
    const std::string first_manifest = manifest_toml({entry_for("slow.bin", slow)});
    const std::string next_manifest = manifest_toml({entry_for("slow.bin", slow), entry_for("cancel.bin", cancelled)});
    auto manifests = std::make_shared<std::atomic<int>>(0);
    server_.route("/manifest.toml", [=](const httplib::Request&, httplib::Response& response) {
        response.set_content(manifests->fetch_add(1) == 0 ? first_manifest : next_manifest, "text/plain");
    });
    const auto first_gate = std::make_shared<Gate>();
    const auto cancel_gate = std::make_shared<Gate>();
    server_.route("/files/slow.bin", held_back(slow, 1000, first_gate));
    server_.route("/files/cancel.bin", held_back(cancelled, 1000, cancel_gate));
    // However the test ends, no download stays held back.
    struct OpenOnExit {
        std::vector<std::shared_ptr<Gate>> gates;
        ~OpenOnExit() {
            for (const auto& gate : gates) gate->open();
        }
    } open_on_exit{{first_gate, cancel_gate}};

    auto app = start();
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(reports_.wait_for({"during"}, report_limit)) << diagnostics(*app);
    const json during = reports_["during"];
    EXPECT_EQ(during["status"], json({{"ok", status_text(true)}}));
    // The refusal's "patch:error" reaches the page before the answer.
    EXPECT_EQ(during["second"], json({{"error", "PATCH_ALREADY_RUNNING"}, {"after", true}}));
    EXPECT_EQ(during["exit"], json({{"error", "PATCH_IN_PROGRESS"}}));
    EXPECT_EQ(during["alias"], json({{"error", "PATCH_IN_PROGRESS"}}));
    EXPECT_EQ(during["unknown_alias"], json({{"error", "PATCH_IN_PROGRESS"}}));
    EXPECT_FALSE(fs::exists(dir_ / "started.marker"));

    first_gate->open();
    ASSERT_TRUE(reports_.wait_for({"first", "first_events"}, report_limit)) << diagnostics(*app);
    const std::string result = R"({"status":"completed","checked_files":1,"files_to_patch":1,"files_patched":1,)"
                               R"("bytes_downloaded":40000})";
    EXPECT_EQ(reports_["first"], json({{"ok", result}}));
    const std::size_t first_end = reported_count("first_events");
    // The refused run's error arrives while the first run goes on undisturbed.
    const std::vector<Event> first_expected{
        run_started,
        manifest_downloaded,
        event("patch:checking", R"({"checked_files":0,"total_files":1})"),
        event("patch:plan-ready",
              R"({"checked_files":1,"valid_files":0,"missing_files":1,"changed_files":0,"protected_skipped":0,)"
              R"("files_to_download":1,"bytes_to_download":40000,"items":[)"
              R"({"path":"slow.bin","reason":"Missing","size":40000}]})"),
        event("patch:file-started", R"({"path":"slow.bin","file_index":1,"file_total":1,"file_size":40000})"),
        event("patch:error",
              R"({"code":"PATCH_ALREADY_RUNNING","path":"","message":"patch already running","retryable":false})"),
        event("patch:file-completed", R"({"path":"slow.bin","file_index":1,"file_total":1,"status":"completed"})"),
        {"patch:completed", json::parse(result)},
    };
    EXPECT_EQ(events(0, first_end), first_expected);
    EXPECT_EQ(read_file(dir_ / "slow.bin"), slow);

    ASSERT_TRUE(reports_.wait_for({"cancel"}, report_limit)) << diagnostics(*app);
    EXPECT_EQ(reports_["cancel"], json({{"ok", {{"status", "cancelling"}}}}));
    // The run notices the request at the next chunk.
    cancel_gate->open();
    ASSERT_TRUE(reports_.wait_for({"next", "next_events", "status_after", "exiting"}, report_limit))
        << diagnostics(*app);
    EXPECT_EQ(reports_["next"], json({{"error", "DOWNLOAD_CANCELLED"}, {"after", true}}));
    const std::vector<Event> next_expected{
        run_started,
        manifest_downloaded,
        event("patch:checking", R"({"checked_files":0,"total_files":2})"),
        event("patch:plan-ready",
              R"({"checked_files":2,"valid_files":1,"missing_files":1,"changed_files":0,"protected_skipped":0,)"
              R"("files_to_download":1,"bytes_to_download":40000,"items":[)"
              R"({"path":"cancel.bin","reason":"Missing","size":40000}]})"),
        event("patch:file-started", R"({"path":"cancel.bin","file_index":1,"file_total":1,"file_size":40000})"),
        event("patch:error",
              R"({"code":"DOWNLOAD_CANCELLED","path":"","message":"download cancelled","retryable":false})"),
    };
    EXPECT_EQ(events(first_end, reported_count("next_events")), next_expected);
    EXPECT_EQ(reports_["status_after"], json({{"ok", status_text(false)}}));
    EXPECT_FALSE(fs::exists(dir_ / "cancel.bin"));
    // The cancelled download's temporary file is gone.
    std::size_t leftovers = 0;
    if (fs::exists(dir_ / ".kestrelvane"))
        leftovers = static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_ / ".kestrelvane"), fs::directory_iterator()));
    EXPECT_EQ(leftovers, 0u);

    // With no run left, app_exit ends the application with 0.
    EXPECT_EQ(app->wait_exit(exit_limit), 0) << app->err();
}

// Log records go to standard output. Started without it, the process must not let the display
// connection take its number and receive them; and a window far wider than any screen is as
// wide as the work area of its screen, not 1 pixel.
constexpr const char* logging_page = R"html(
<script>@PRELUDE@
(async () => {
  const api = window.kestrelvane;
  for (let i = 0; i < 200; ++i) await api.invoke('plugin:log|log', { level: 3, message: 'record ' + i });
  send('size', [window.innerWidth, window.innerHeight]);
  send('work_area', [screen.availWidth, screen.availHeight]);
  send('status', await outcome(api.invoke('get_status').then(text)));
})();
</script></body></html>)html";

TEST_F(DesktopRun, WithoutStandardOutputLogRecordsLeaveTheDisplayAlone) {
    write_config("width = 1e300\nheight = 480\n");
    serve_page(server_, "/index.html", page_head + page(logging_page, "/report"));

    auto app = start(true);
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(reports_.wait_for({"size", "work_area", "status"}, report_limit)) << diagnostics(*app);
    EXPECT_EQ(reports_["status"], json({{"ok", status_text(false)}}));
    EXPECT_EQ(reports_["size"], json({reports_["work_area"][0], 480}));

    close_window_expecting_zero(*app);
}

// A window asked far larger than its screen (the largest size the windowing system takes) is
// as large as the work area of its monitor, and its page loads and answers.
constexpr const char* screen_page = R"html(
<script>@PRELUDE@
(async () => {
  const of = (name) => name + '-' + new URLSearchParams(location.search).get('case');
  send(of('size'), [window.innerWidth, window.innerHeight]);
  send(of('work_area'), [screen.availWidth, screen.availHeight]);
  send(of('status'), await outcome(window.kestrelvane.invoke('get_status').then(text)));
})();
</script></body></html>)html";

TEST_F(DesktopRun, WindowLargerThanTheScreenFitsTheWorkAreaAndComesUp) {
    serve_page(server_, "/index.html", page_head + page(screen_page, "/report"));
    for (const std::string resizable : {"true", "false"}) {
        SCOPED_TRACE("resizable = " + resizable);
        launcher_path_ = "/index.html?case=" + resizable;
        write_config("width = 32767\nheight = 32767\nresizable = " + resizable + "\n");
        auto app = start();
        ASSERT_TRUE(app->started());
        const std::vector<std::string> names{"size-" + resizable, "work_area-" + resizable, "status-" + resizable};
        ASSERT_TRUE(reports_.wait_for(names, report_limit)) << diagnostics(*app);
        EXPECT_EQ(reports_[names[2]], json({{"ok", status_text(false)}}));
        const json work_area = reports_[names[1]];
        EXPECT_GE(work_area[0], 320);
        EXPECT_GE(work_area[1], 240);
        EXPECT_EQ(reports_[names[0]], work_area);
        close_window_expecting_zero(*app);
    }
}

// A page of another origin frames a page of the launcher's origin and could overlay or drive
// it: that page may invoke nothing, whether the foreign page holds the window (the launcher page
// left for it by a link) or sits in a frame between the launcher page and it.
constexpr const char* framing_launcher_page = R"html(
<script>@PRELUDE@
(async () => {
  const name = new URLSearchParams(location.search).get('case');
  send('before-' + name, await outcome(window.kestrelvane.invoke('get_status').then(text)));
  const foreign = '@FOREIGN_PAGE@?case=' + name;
  if (name === 'navigated') {
    await flush();
    location.href = foreign;
    return;
  }
  const frame = document.createElement('iframe');
  frame.src = foreign;
  document.body.appendChild(frame);
})();
</script></body></html>)html";

constexpr const char* framing_page = R"html(<!doctype html>
<html><body><script>
const frame = document.createElement('iframe');
frame.src = '@LAUNCHER_FRAME@' + location.search;
document.body.appendChild(frame);
</script></body></html>)html";

constexpr const char* framed_page = R"html(<!doctype html>
<html><body><script>@PRELUDE@
(async () => {
  const api = window.kestrelvane;
  const of = (name) => name + '-' + new URLSearchParams(location.search).get('case');
  send(of('framed-alias'), await outcome(api.invoke('call_alias', { alias: 'tool' })));
  send(of('framed-status'), await outcome(api.invoke('get_status')));
  send(of('framed-listen'), await outcome(api.event.listen('patch:started', () => {})));
})();
</script></body></html>)html";

TEST_F(DesktopRun, LauncherPageFramedByAPageOfAnotherOriginInvokesNothing) {
    // The grant admits 127.0.0.1 on any port; the launcher's origin is the one port only.
    LoopbackServer foreign;
    serve_page(server_, "/index.html",
               replace_all(page_head + page(framing_launcher_page, "/report"), "@FOREIGN_PAGE@",
                           foreign.url("/framing.html")));
    serve_page(foreign, "/framing.html", replace_all(framing_page, "@LAUNCHER_FRAME@", server_.url("/framed.html")));
    serve_page(server_, "/framed.html", page(framed_page, "/report"));

    for (const std::string name : {"navigated", "between"}) {
        SCOPED_TRACE(name);
        launcher_path_ = "/index.html?case=" + name;
        write_config();
        auto app = start();
        ASSERT_TRUE(app->started());
        const std::vector<std::string> names{"before-" + name, "framed-alias-" + name, "framed-status-" + name,
                                             "framed-listen-" + name};
        ASSERT_TRUE(reports_.wait_for(names, report_limit)) << diagnostics(*app);
        EXPECT_EQ(reports_[names[0]], json({{"ok", status_text(false)}}));
        EXPECT_EQ(reports_[names[1]], json({{"error", "Command call_alias not allowed by ACL"}}));
        EXPECT_EQ(reports_[names[2]], json({{"error", "Command get_status not allowed by ACL"}}));
        EXPECT_EQ(reports_[names[3]], json({{"error", "Command plugin:event|listen not allowed by ACL"}}));
        close_window_expecting_zero(*app);
        EXPECT_FALSE(fs::exists(dir_ / "started.marker")) << "the framed page started the alias";
    }
}

// document.open() gives a page a new document in the same window, which keeps its page API:
// every call settles, one in flight across the rewrite too, and a command never runs without its
// answer. The handlers registered before go, as every listener of the old document does. The
// launcher page first rewrites a frame of its own origin, then itself.
constexpr const char* rewriting_page = R"html(
<iframe id="frame" src="/plain-frame.html"></iframe>
<script>@PRELUDE@
const frame = document.getElementById('frame');
const frameLoaded = new Promise((resolve) => frame.addEventListener('load', resolve));
(async () => {
  const api = window.kestrelvane;
  await frameLoaded;
  const child = frame.contentWindow;
  const frameInflight = outcome(child.kestrelvane.invoke('get_status').then(text));
  frame.contentDocument.open();
  frame.contentDocument.write('<!doctype html><p>rewritten frame</p>');
  frame.contentDocument.close();
  send('frame-inflight', await frameInflight);
  send('frame-status', await outcome(child.kestrelvane.invoke('get_status').then(text)));

  const heardBefore = [];
  await api.event.listen('page:ping', (event) => heardBefore.push(event.payload));
  const inflight = outcome(api.invoke('call_alias', { alias: 'tool' }).then((answer) => answer.alias));
  document.open();
  document.write('<!doctype html><p>rewritten</p>');
  document.close();
  send('inflight-alias', await inflight);
  send('status', await outcome(api.invoke('get_status').then(text)));
  send('log', await outcome(api.log.info('after the rewrite')));
  let heard;
  const pinged = new Promise((resolve) => { heard = resolve; });
  send('listen', await outcome(api.event.listen('page:ping', (event) => heard(event.payload)).then(() => true)));
  send('emit', await outcome(api.event.emit('page:ping', { n: 1 })));
  send('heard', await pinged);
  send('heard-before', heardBefore);
})();
</script></body></html>)html";

TEST_F(DesktopRun, DocumentRewrittenByOpenKeepsEveryCallAnswered) {
    write_config();
    serve_page(server_, "/index.html", page_head + page(rewriting_page, "/report"));
    serve_page(server_, "/plain-frame.html", "<!doctype html><html><body></body></html>");

    auto app = start();
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(reports_.wait_for({"frame-inflight", "frame-status", "inflight-alias", "status", "log", "listen",
                                   "emit", "heard", "heard-before"},
                                  report_limit))
        << diagnostics(*app);
    EXPECT_EQ(reports_["frame-inflight"], json({{"ok", status_text(false)}}));
    EXPECT_EQ(reports_["frame-status"], json({{"ok", status_text(false)}}));
    EXPECT_EQ(reports_["inflight-alias"], json({{"ok", "tool"}}));
    EXPECT_EQ(reports_["status"], json({{"ok", status_text(false)}}));
    EXPECT_EQ(reports_["log"], json({{"ok", nullptr}}));
    EXPECT_EQ(reports_["listen"], json({{"ok", true}}));
    EXPECT_EQ(reports_["emit"], json({{"ok", nullptr}}));
    EXPECT_EQ(reports_["heard"], json({{"n", 1}}));
    EXPECT_EQ(reports_["heard-before"], json::array());
    close_window_expecting_zero(*app);
}

// A frame of an origin that may not invoke sends requests of 100,000,000 characters, in the
// invocation key's place and, with the run's key that it read from its own page API, in the
// command key's and the arguments'. The launcher page's calls stay answered at once meanwhile,
// and the launcher does not take the requests' size in memory.
constexpr const char* flooded_page = R"html(
<iframe src="@FLOODING_FRAME@"></iframe>
<script>@PRELUDE@
window.addEventListener('message', async (event) => {
  if (event.data !== 'flooded') return;
  const api = window.kestrelvane;
  let slowest = 0;
  for (let i = 0; i < 5; ++i) {
    const start = performance.now();
    await api.invoke('get_status');
    slowest = Math.max(slowest, performance.now() - start);
  }
  send('slowest-ms', slowest);
  send('status', await outcome(api.invoke('get_status').then(text)));
});
(async () => {
  await window.kestrelvane.invoke('get_status');
  send('ready', true);
})();
</script></body></html>)html";

constexpr const char* flooding_frame = R"html(<!doctype html>
<html><body><script>
let key;
window.addEventListener('kestrelvane:request', (event) => { key = key || JSON.parse(event.detail).key; });
window.kestrelvane.invoke('get_status').catch(() => {}).then(() => {
  const long = 'k'.repeat(100000000);
  const request = (id, requestKey, cmd, args) => '{"id":' + id + ',"key":"' + requestKey + '","cmd":"' + cmd +
    '","args":"' + args + '"}';
  const requests = [request(1e6, long, 'get_status', '{}'), request(1e6 + 1, long, 'call_alias', '{}'),
                    request(1e6 + 2, long, 'get_status', '{}'), request(1e6 + 3, key, long, '{}'),
                    request(1e6 + 4, key, 'get_status', long)];
  for (const detail of requests) window.dispatchEvent(new CustomEvent('kestrelvane:request', { detail }));
  parent.postMessage('flooded', '*');
});
</script></body></html>)html";

TEST_F(DesktopRun, RefusedFrameWithLongRequestsDoesNotStallTheLauncherPage) {
    write_config();
    LoopbackServer foreign;
    serve_page(foreign, "/flooding.html", flooding_frame);
    serve_page(
        server_, "/index.html",
        replace_all(page_head + page(flooded_page, "/report"), "@FLOODING_FRAME@", foreign.url("/flooding.html")));

    auto app = start();
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(reports_.wait_for({"ready"}, report_limit)) << diagnostics(*app);
    const std::size_t before = peak_memory_kib(app->pid());
    ASSERT_TRUE(reports_.wait_for({"slowest-ms", "status"}, report_limit)) << diagnostics(*app);
    // Normally a few milliseconds; reading the requests whole took seconds.
    EXPECT_LT(reports_["slowest-ms"].get<double>(), 2000.0);
    EXPECT_EQ(reports_["status"], json({{"ok", status_text(false)}}));
    // A few copies of one such request alone are hundreds of MiB.
    EXPECT_LT(peak_memory_kib(app->pid()), before + 150 * 1024);
    close_window_expecting_zero(*app);
    EXPECT_FALSE(fs::exists(dir_ / "started.marker"));
}

// Frames of an origin that may not invoke make their own addresses long (megabytes of fragment)
// and then send calls as any script can, with the run's key that they read from their own page
// API. The launcher page's call, made after them all, is answered as soon as after frames with
// short addresses. The launcher page's own address may be long too, a few hundred thousand
// characters, and its commands stay admitted; past the bound its page API refuses them.
constexpr int long_address_frames = 4;
constexpr int long_address_calls = 64;
constexpr std::size_t long_address = 8'000'000;
constexpr std::size_t address_bound = 524'288;

constexpr const char* long_addresses_page = R"html(
<script>@PRELUDE@
const api = window.kestrelvane;
// Resolves once every frame of the round has posted the word.
const fromEvery = (frames, word) => new Promise((resolve) => {
  let heard = 0;
  const listener = (event) => {
    if (!frames.includes(event.source) || event.data !== word || ++heard < frames.length) return;
    window.removeEventListener('message', listener);
    resolve();
  };
  window.addEventListener('message', listener);
});
// Frames whose addresses have fragments of `length` characters send their calls; then the
// page's own call, timed. The engine has taken in the frames' new addresses before the calls go.
const round = async (length) => {
  const holder = document.createElement('div');
  for (let i = 0; i < @FRAMES@; ++i) {
    const frame = document.createElement('iframe');
    frame.src = '@FOREIGN_FRAME@?length=' + length;
    holder.appendChild(frame);
  }
  document.body.appendChild(holder);
  const frames = Array.from(holder.children, (frame) => frame.contentWindow);
  await fromEvery(frames, 'ready');
  await api.invoke('get_status');
  const sent = fromEvery(frames, 'sent');
  for (const frame of frames) frame.postMessage('go', '*');
  await sent;
  const start = performance.now();
  await api.invoke('get_status');
  const took = performance.now() - start;
  holder.remove();
  return took;
};
(async () => {
  send('short-ms', await round(16));
  send('long-ms', await round(@LONG@));
  history.replaceState(null, '', '#' + 'p'.repeat(300000));
  send('long-address', await outcome(api.invoke('get_status').then(text)));
  history.replaceState(null, '', '#' + 'p'.repeat(@BOUND@));
  send('too-long-address', await outcome(api.invoke('get_status')));
  history.replaceState(null, '', '#');
  send('status', await outcome(api.invoke('get_status').then(text)));
})();
</script></body></html>)html";

constexpr const char* long_address_frame = R"html(<!doctype html>
<html><body><script>
let key;
window.addEventListener('kestrelvane:request', (event) => { key = key || JSON.parse(event.detail).key; });
window.addEventListener('message', (event) => {
  if (event.data !== 'go') return;
  for (let i = 0; i < @CALLS@; ++i) {
    const detail = JSON.stringify({ id: 1e6 + i, key, cmd: 'get_status', args: '{}' });
    window.dispatchEvent(new CustomEvent('kestrelvane:request', { detail }));
  }
  parent.postMessage('sent', '*');
});
window.kestrelvane.invoke('get_status').catch(() => {}).then(() => {
  history.replaceState(null, '', '#' + 'x'.repeat(Number(new URLSearchParams(location.search).get('length'))));
  parent.postMessage('ready', '*');
});
</script></body></html>)html";

TEST_F(DesktopRun, RefusedFramesWithLongAddressesDoNotStallTheLauncherPage) {
    write_config();
    LoopbackServer foreign;
    serve_page(foreign, "/frame.html", replace_all(long_address_frame, "@CALLS@", std::to_string(long_address_calls)));
    std::string index = replace_all(page_head + page(long_addresses_page, "/report"), "@FOREIGN_FRAME@",
                                    foreign.url("/frame.html"));
    index = replace_all(std::move(index), "@FRAMES@", std::to_string(long_address_frames));
    index = replace_all(std::move(index), "@LONG@", std::to_string(long_address));
    serve_page(server_, "/index.html", replace_all(std::move(index), "@BOUND@", std::to_string(address_bound)));

    auto app = start();
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(reports_.wait_for({"short-ms", "long-ms", "long-address", "too-long-address", "status"}, 120s))
        << diagnostics(*app);
    // Behind short addresses the call takes milliseconds; behind long ones, each read whole, it
    // took seconds.
    const double short_ms = reports_["short-ms"].get<double>();
    EXPECT_LT(reports_["long-ms"].get<double>(), 4 * short_ms + 1000.0) << "short: " << short_ms << " ms";
    EXPECT_EQ(reports_["long-address"], json({{"ok", status_text(false)}}));
    EXPECT_EQ(reports_["too-long-address"],
              json({{"error", "Command get_status refused: the page's address is longer than 524288 characters"}}));
    EXPECT_EQ(reports_["status"], json({{"ok", status_text(false)}}));
    close_window_expecting_zero(*app);
}

// A launcher page reached through a redirect: the origin at which the window's first load
// settled may invoke commands besides launcher_url's own, and no other origin may.
constexpr const char* redirected_page = R"html(
<iframe src="@LAUNCHER_ORIGIN_FRAME@"></iframe>
<iframe src="@OTHER_PORT_FRAME@"></iframe>
<script>@PRELUDE@
outcome(window.kestrelvane.invoke('get_status').then(text)).then((result) => send('status', result));
</script></body></html>)html";

TEST_F(DesktopRun, LauncherPageReachedThroughARedirectKeepsItsCommands) {
    launcher_path_ = "/start";
    write_config();
    const std::string localhost = "http://localhost:" + std::to_string(server_.port());
    server_.redirect("/start", localhost + "/index.html");
    LoopbackServer other_port;
    const std::string frame = page(frame_page, server_.url("/report"));
    serve_page(server_, "/frame.html", frame);
    serve_page(other_port, "/frame.html", frame);
    std::string index = replace_all(page_head + page(redirected_page, "/report"), "@LAUNCHER_ORIGIN_FRAME@",
                                    server_.url("/frame.html?frame=launcher-origin"));
    serve_page(server_, "/index.html",
               replace_all(std::move(index), "@OTHER_PORT_FRAME@", other_port.url("/frame.html?frame=other-port")));

    auto app = start();
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(reports_.wait_for({"status", "frame-launcher-origin", "frame-other-port"}, report_limit))
        << diagnostics(*app);
    EXPECT_EQ(reports_["status"], json({{"ok", status_text(false)}}));
    EXPECT_EQ(reports_["frame-launcher-origin"]["ok"]["launcher_url"], launcher_url());
    EXPECT_EQ(reports_["frame-other-port"], json({{"error", "Command get_status not allowed by ACL"}}));

    close_window_expecting_zero(*app);
}

// The launcher page's address changes within the page: a fragment or query with characters that
// browsers leave raw, and a path with one. Its commands stay admitted, whatever the address
// holds past the origin.
constexpr const char* readdressed_page = R"html(
<script>@PRELUDE@
(async () => {
  const api = window.kestrelvane;
  const results = {};
  for (const address of ['#a|b', '#{x}', '#%zz', '#a^b', '#a[b]', '?q=a|b', '/p|q/index.html?r={1}#%zz']) {
    history.replaceState(null, '', address);
    results[address] = { href: location.href, status: await outcome(api.invoke('get_status').then(text)) };
  }
  send('addresses', results);
})();
</script></body></html>)html";

TEST_F(DesktopRun, RawCharactersInTheLauncherPageAddressKeepItsCommands) {
    write_config();
    serve_page(server_, "/index.html", page_head + page(readdressed_page, "/report"));

    auto app = start();
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(reports_.wait_for({"addresses"}, report_limit)) << diagnostics(*app);
    const json addresses = reports_["addresses"];
    ASSERT_EQ(addresses.size(), 7u) << addresses.dump();
    for (const auto& [address, result] : addresses.items()) {
        SCOPED_TRACE(address);
        // The browser left the characters raw.
        EXPECT_NE(result["href"].get<std::string>().find(address), std::string::npos) << result["href"];
        EXPECT_EQ(result["status"], json({{"ok", status_text(false)}}));
    }
    close_window_expecting_zero(*app);
}

// A launcher page that asks for the status and runs a patch on every load, which the server
// numbers.
constexpr const char* numbered_page = R"html(
<script>@PRELUDE@ @RECORDER@
(async () => {
  const api = window.kestrelvane;
  await record();
  send('status-@LOAD@', await outcome(api.invoke('get_status').then(text)));
  send('patch-@LOAD@', await answered(api.invoke('patch_files').then(text), 'patch:completed', 0));
})();
</script></body></html>)html";

// The launcher page whose web process ends is loaded afresh from launcher_url: it registers its
// listeners anew, and its commands and their events work.
TEST_F(DesktopRun, LauncherPageComesBackWhenItsWebProcessEnds) {
    write_config();
    const std::string body = page_head + page(numbered_page, "/report");
    server_.route("/index.html", [body, loads = std::make_shared<std::atomic<int>>(0)](const httplib::Request&,
                                                                                       httplib::Response& response) {
        response.set_content(replace_all(body, "@LOAD@", std::to_string(++*loads)), "text/html");
    });
    server_.serve("/manifest.toml", manifest_toml({entry_for("same.txt", "same")}));
    std::ofstream(dir_ / "same.txt") << "same";

    auto app = start();
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(reports_.wait_for({"patch-1"}, report_limit)) << diagnostics(*app);
    ASSERT_GE(app->kill_web_processes(), 1u);
    ASSERT_TRUE(reports_.wait_for({"status-2", "patch-2"}, report_limit)) << diagnostics(*app);
    EXPECT_EQ(reports_["status-2"], json({{"ok", status_text(false)}}));
    EXPECT_EQ(reports_["patch-2"]["after"], true) << reports_.dump();
    EXPECT_NE(app->err().find("the page's web process ended (it crashed); loading " + launcher_url() + " afresh"),
              std::string::npos)
        << app->err();

    close_window_expecting_zero(*app);
}

// Without a window nothing could show a start-up failure: it goes to standard error and to an
// error dialog, and the process ends with 101 once the user has dismissed the dialog.
TEST_F(DesktopRun, StartupFailureIsShownInADialogAndEndsWith101) {
    struct Case {
        std::string config;  // empty: no configuration file
        std::string line;
        std::map<std::string, std::string> environment;
    };
    write_config();
    std::stringstream good_config;
    good_config << std::ifstream(config_).rdbuf();
    // No folder for the web process extension can be made, in the runtime folder nor in the
    // temporary one.
    const fs::path missing = scratch_.path() / "missing";
    // A temporary folder from which no code can run, and no runtime folder: the extension would
    // not load there.
    const TmpfsMount noexec(scratch_.path() / "noexec", "size=4m,mode=0700", MS_NOEXEC);
    ASSERT_TRUE(noexec.mounted()) << noexec.failure();
    // Folders that another user can change: a runtime folder in a folder of that user's, and a
    // temporary folder that everyone may write and that is not sticky.
    const fs::path foreign = fs::canonical(scratch_.path()) / "foreign";
    fs::create_directories(foreign / "run");
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    const fs::path open = fs::canonical(scratch_.path()) / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all, fs::perm_options::replace);
    const std::vector<Case> cases{
        {"",
         "Failed to load config at " + config_.string() + ": config not found: " + config_.string() +
             ". Please create the config file and restart.",
         {}},
        {"config_version = 1\ntitle = \"t\"\nlauncher_url = \"file:///index.html\"\n"
         "manifest_url = \"file:///m.toml\"\ndata_url = \"file:///d/\"\n"
         "[calls]\ntool = \"tool.exe\"\n[security]\nallow_http = true\n",
         "Invalid launcher_url: launcher_url invalid: missing host",
         {}},
        // The dialog and the console show a refused address without its credentials.
        {"config_version = 1\ntitle = \"t\"\nlauncher_url = \"http://user:SECRET2@127.0.0.1:1/index.html\"\n"
         "manifest_url = \"https://127.0.0.1:1/m.toml\"\ndata_url = \"https://127.0.0.1:1/d/\"\n"
         "[calls]\ntool = \"tool.exe\"\n",
         "Failed to load config at " + config_.string() +
             ": launcher_url must use https in production: http://***@127.0.0.1:1/index.html. Please create the "
             "config file and restart.",
         {}},
        {good_config.str(),
         "Failed to create window: cannot write the web process extension: cannot make a folder in " +
             (missing / "run").string() + ": No such file or directory; cannot make a folder in " +
             (missing / "tmp").string() + ": No such file or directory",
         {{"XDG_RUNTIME_DIR", (missing / "run").string()}, {"TMPDIR", (missing / "tmp").string()}}},
        {good_config.str(),
         "Failed to create window: cannot write the web process extension: cannot run code from a folder in " +
             noexec.path().string() + ": Operation not permitted",
         {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", noexec.path().string()}}},
        {good_config.str(),
         "Failed to create window: cannot write the web process extension: cannot trust a folder in " +
             (foreign / "run").string() + ": " + foreign.string() +
             " is owned by user 65534; cannot trust a folder in " + open.string() + ": " + open.string() +
             " may be written by group or others and is not sticky (mode 0777)",
         {{"XDG_RUNTIME_DIR", (foreign / "run").string()}, {"TMPDIR", open.string()}}},
    };
    for (const auto& [config, line, environment] : cases) {
        SCOPED_TRACE(line);
        fs::remove(config_);
        if (!config.empty()) std::ofstream(config_) << config;
        auto app = start(false, environment);
        ASSERT_TRUE(app->started());
        XDisplay display;
        ASSERT_TRUE(display.open());
        const auto dialog = display.find_window("Kestrelvane", window_limit);
        ASSERT_TRUE(dialog) << app->err();
        EXPECT_NE(app->err().find(line + "\n"), std::string::npos) << app->err();
        // The process waits for the user.
        EXPECT_EQ(app->wait_exit(500ms), std::nullopt);

        display.request_close(*dialog);
        EXPECT_EQ(app->wait_exit(exit_limit), 101) << app->err();
    }
}

}  // namespace
}  // namespace kestrelvane::testing
