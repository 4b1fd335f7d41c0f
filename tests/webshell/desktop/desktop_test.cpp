// Desktop tests: the real window under the X server of the test run, a test page on loopback
// servers that drives the bridge and reports back, and the window closed the way a window
// manager closes it.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/desktop_process.hpp"
#include "support/file_contents.hpp"
#include "support/page_reports.hpp"
#include "support/scratch_folder.hpp"
#include "support/x_display.hpp"

namespace {

using namespace std::chrono_literals;
using kestrelvane::testing::DesktopProcess;
using kestrelvane::testing::PageReports;
using kestrelvane::testing::read_file;
using kestrelvane::testing::ScratchFolder;
using kestrelvane::testing::XDisplay;
using nlohmann::json;
namespace fs = std::filesystem;

// Painted by the test page; the screenshot looks for it.
constexpr unsigned page_red = 30, page_green = 144, page_blue = 255;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The test app on one page, its data (and so its log) in the folder.
DesktopProcess start_app(const std::string& page, const fs::path& folder) {
    return DesktopProcess(WEBSHELL_TEST_APP, folder,
                          {.args = {page}, .environment = {{"XDG_DATA_HOME", (folder / "data").string()}}});
}

// A loopback HTTP server on one address, on a port the system picks.
class PageServer {
public:
    explicit PageServer(const std::string& address) : address_(address) {
        port_ = server_.bind_to_any_port(address);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~PageServer() {
        server_.stop();
        thread_.join();
    }
    [[nodiscard]] std::string url(const std::string& path) const {
        return "http://" + address_ + ":" + std::to_string(port_) + path;
    }
    void page(const std::string& path, std::string html) {
        server_.Get(path, [html = std::move(html)](const httplib::Request&, httplib::Response& response) {
            response.set_content(html, "text/html");
        });
    }
    void collect(PageReports& reports) {
        server_.Post("/report", [&reports](const httplib::Request& request, httplib::Response& response) {
            reports.add(request.body);
            response.set_content("", "text/plain");
        });
    }
    [[nodiscard]] bool bound() const { return port_ > 0; }

private:
    std::string address_;
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
};

constexpr const char* report_script = R"js(
const reportTo = (url) => (name, value) =>
  fetch(url, { method: 'POST', mode: 'no-cors', body: JSON.stringify({ name, value }) });
const outcome = (promise) => promise.then((ok) => ({ ok }), (error) => ({ error: String(error) }));
)js";

constexpr const char* main_page = R"html(<!doctype html>
<html><head><style>html, body { margin: 0; height: 100%; background: rgb(30, 144, 255); }</style></head>
<body>
<iframe src="CROSS_ORIGIN_CHILD"></iframe>
<iframe sandbox="allow-scripts" src="/child.html?frame=sandboxed"></iframe>
<script>REPORT_SCRIPT
const report = reportTo('/report');
(async () => {
  const api = window.kestrelvane;
  const invoke = (name, args) => outcome(api.invoke(name, args));
  report('echo', await invoke('echo', { text: 'hi', n: 3 }));
  report('fail', await invoke('fail'));
  report('secret', await invoke('secret'));
  report('undeclared', await invoke('undeclared'));
  report('nomodule', await invoke('plugin:nomodule|x'));
  report('name', await invoke('plugin:app|name'));
  report('version', await invoke('plugin:app|version'));
  report('title', await invoke('plugin:window|title'));
  report('inner_size', await invoke('plugin:window|inner_size'));
  report('is_resizable', await invoke('plugin:window|is_resizable'));
  report('theme', await invoke('plugin:window|theme'));
  report('menu', await invoke('plugin:menu|new'));
  report('join', await invoke('plugin:path|join', { paths: ['a', 'b', '../c'] }));
  report('log', await outcome(api.log.info('page record marker-4711')));
  report('open_file', await outcome(api.shell.open('file:///etc/passwd')));

  let tick;
  const ticked = new Promise((resolve) => { tick = resolve; });
  await api.event.listen('test:tick', (event) => tick(event.payload));
  await api.invoke('tick_from_worker', { n: 5 });
  report('tick', await ticked);

  let ping;
  const pinged = new Promise((resolve) => { ping = resolve; });
  const unlisten = await api.event.listen('page:ping', (event) => ping(event.payload));
  await api.event.emit('page:ping', { from: 'page' });
  report('ping', await pinged);
  await unlisten();

  window.dispatchEvent(new CustomEvent('kestrelvane:request', { detail: JSON.stringify(
    { id: 424242, key: 'forged', cmd: 'echo', args: { marker: 'forged-marker' } }) }));
  report('after_forged', await invoke('echo', { marker: 'after-forged' }));
})();
</script></body></html>)html";

constexpr const char* child_page = R"html(<!doctype html>
<html><body><script>REPORT_SCRIPT
const report = reportTo('REPORT_URL');
const frame = new URLSearchParams(location.search).get('frame');
if (!window.kestrelvane) report('frame-' + frame, { error: 'no page API' });
else outcome(window.kestrelvane.invoke('echo', { from: frame })).then((result) => report('frame-' + frame, result));
</script></body></html>)html";

constexpr const char* exit_page = R"html(<!doctype html>
<html><body><script>window.kestrelvane.invoke('exit_with', { code: 7 });</script></body></html>)html";

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(server.bound());
        server.collect(reports);
    }

    ScratchFolder scratch{"webshell-desktop-"};
    PageReports reports;
    PageServer server{"127.0.0.1"};
};

TEST_F(DesktopTest, PageDrivesTheBridgeAndClosingTheWindowEndsWithZero) {
    // Another loopback address is another origin, and one that the grant does not admit.
    PageServer other("127.0.0.2");
    ASSERT_TRUE(other.bound());
    const std::string child = replace_all(replace_all(child_page, "REPORT_SCRIPT", report_script), "REPORT_URL",
                                          server.url("/report"));
    other.page("/child.html", child);
    server.page("/child.html", child);
    server.page("/", replace_all(replace_all(main_page, "REPORT_SCRIPT", report_script), "CROSS_ORIGIN_CHILD",
                                 other.url("/child.html?frame=cross")));

    DesktopProcess app = start_app(server.url("/"), scratch.path());
    ASSERT_TRUE(app.started());
    const std::vector<std::string> names{"echo", "fail", "secret", "undeclared", "nomodule", "name", "version",
                                         "title", "inner_size", "is_resizable", "theme", "menu", "join", "log",
                                         "open_file", "tick", "ping", "after_forged", "frame-cross",
                                         "frame-sandboxed"};
    ASSERT_TRUE(reports.wait_for(names, 90s)) << app.err();

    EXPECT_EQ(reports["echo"], json::parse(R"({"ok":{"text":"hi","n":3}})"));
    EXPECT_EQ(reports["fail"], json::parse(R"({"error":"boom"})"));
    EXPECT_EQ(reports["secret"], json::parse(R"({"error":"Command secret not allowed by ACL"})"));
    EXPECT_EQ(reports["undeclared"], json::parse(R"({"error":"Command undeclared not found"})"));
    EXPECT_EQ(reports["nomodule"], json::parse(R"({"error":"plugin nomodule not found"})"));
    EXPECT_EQ(reports["name"], json::parse(R"({"ok":"ShellTest"})"));
    EXPECT_EQ(reports["version"], json::parse(R"({"ok":"0.3.1"})"));
    EXPECT_EQ(reports["title"], json::parse(R"({"ok":"Shell Test"})"));
    EXPECT_EQ(reports["inner_size"], json::parse(R"({"ok":{"width":640,"height":480}})"));
    EXPECT_EQ(reports["is_resizable"], json::parse(R"({"ok":false})"));
    EXPECT_EQ(reports["theme"],
              json::parse(R"({"error":"Command theme of the window module is not supported on this platform"})"));
    EXPECT_EQ(reports["menu"],
              json::parse(R"({"error":"Command new of the menu module is not supported on this platform"})"));
    EXPECT_EQ(reports["join"], json::parse(R"({"ok":"a/c"})"));
    EXPECT_EQ(reports["log"], json::parse(R"({"ok":null})"));
    EXPECT_EQ(reports["open_file"]["error"],
              "Not allowed to open file:///etc/passwd: only http, https, mailto and tel addresses are opened");
    EXPECT_EQ(reports["tick"], json::parse(R"({"n":5,"from":"worker"})"));
    EXPECT_EQ(reports["ping"], json::parse(R"({"from":"page"})"));
    EXPECT_EQ(reports["after_forged"], json::parse(R"({"ok":{"marker":"after-forged"}})"));
    // The frames' own origins decide, not the page that embeds them.
    EXPECT_EQ(reports["frame-cross"], json::parse(R"({"error":"Command echo not allowed by ACL"})"));
    EXPECT_EQ(reports["frame-sandboxed"], json::parse(R"({"error":"Command echo not allowed by ACL"})"));

    XDisplay display;
    ASSERT_TRUE(display.open());
    const auto window = display.find_window("Shell Test", 30s);
    ASSERT_TRUE(window);
    EXPECT_GE(display.wait_for_colour(*window, page_red, page_green, page_blue, 10000, 10s), 10000u)
        << "the page's colour is missing from the window";

    display.request_close(*window);
    EXPECT_EQ(app.wait_exit(60s), 0) << app.err();

    const std::string out = app.out();
    EXPECT_EQ(out.find("forged-marker"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"from\""), std::string::npos) << "a refused frame's command ran: " << out;
    const std::string err = app.err();
    EXPECT_NE(err.find("dropped a command request from window main: invocation key mismatch"), std::string::npos)
        << err;
    const auto log = read_file(scratch.path() / "data" / "com.kestrelvane.shelltest" / "logs" / "ShellTest.log");
    EXPECT_NE(log.find("[webview][info] page record marker-4711"), std::string::npos) << log;
    EXPECT_NE(out.find("[webview][info] page record marker-4711"), std::string::npos) << out;
}

TEST_F(DesktopTest, ExitRequestedByACommandEndsWithItsCode) {
    server.page("/exit.html", exit_page);
    DesktopProcess app = start_app(server.url("/exit.html"), scratch.path());
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.wait_exit(90s), 7) << app.err();
    EXPECT_NE(app.out().find("command exit_with {\"code\":7}"), std::string::npos) << app.out();
}

}  // namespace
