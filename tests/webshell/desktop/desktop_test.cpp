// Desktop tests: the real window under the X server of the test run, a test page on loopback
// servers that drives the bridge and reports back, and the window closed the way a window
// manager closes it.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/desktop_process.hpp"
#include "support/file_contents.hpp"
#include "support/page_reports.hpp"
#include "support/process_stat.hpp"
#include "support/scratch_folder.hpp"
#include "support/tmpfs_mount.hpp"
#include "support/x_display.hpp"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using kestrelvane::testing::DesktopProcess;
using kestrelvane::testing::PageReports;
using kestrelvane::testing::peak_memory_kib;
using kestrelvane::testing::read_file;
using kestrelvane::testing::ScratchFolder;
using kestrelvane::testing::TmpfsMount;
using kestrelvane::testing::XDisplay;
using nlohmann::json;
namespace fs = std::filesystem;

// Painted by the test page; the screenshot looks for it.
constexpr unsigned page_red = 30, page_green = 144, page_blue = 255;
// The colour of the text of the message that a window shows in place of a page that keeps ending.
constexpr unsigned message_grey = 0x22;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The test app on one page, its data (and so its log) in the folder, with more of the
// environment set where the test needs it, and in another working folder.
DesktopProcess start_app(const std::string& page, const fs::path& folder,
                         std::map<std::string, std::string> environment = {}, const fs::path& working_folder = {}) {
    environment.emplace("XDG_DATA_HOME", (folder / "data").string());
    return DesktopProcess(WEBSHELL_TEST_APP, folder,
                          {.args = {page}, .environment = std::move(environment), .working_directory = working_folder});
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
    // A page made afresh for each request of it, from the number of requests so far (1 for the
    // first).
    void counted_page(const std::string& path, std::function<std::string(int)> make) {
        server_.Get(path, [make = std::move(make), count = std::make_shared<std::atomic<int>>(0)](
                              const httplib::Request&, httplib::Response& response) {
            response.set_content(make(++*count), "text/html");
        });
    }
    void collect(PageReports& reports) {
        server_.Post("/report", [&reports](const httplib::Request& request, httplib::Response& response) {
            reports.add(request.body);
            response.set_content("", "text/plain");
        });
    }
    [[nodiscard]] bool bound() const { return port_ > 0; }
    [[nodiscard]] int port() const { return port_; }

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
// The next message to this window for which the test holds.
const nextMessage = (test) => new Promise((resolve) => {
  const heard = (event) => {
    if (!test(event.data)) return;
    window.removeEventListener('message', heard);
    resolve(event.data);
  };
  window.addEventListener('message', heard);
});
// Waits until the test holds, five seconds at most.
const until = async (test) => {
  for (let i = 0; i < 50 && !test(); i++) await new Promise((resolve) => setTimeout(resolve, 100));
};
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
  // A key is taken whole: no prefix of it counts, and a lone surrogate is not replaced.
  report('key_nul', await invoke('echo\u0000zzz'));
  report('key_surrogate', await invoke('echo\uD800zzz'));
  report('key_low_surrogate', await invoke('plugin:app|version\uDC00'));
  report('key_third_piece', await invoke('plugin:app|version\u0000|extra'));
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

// Invokes a command of the program and one of the shell, whose grant admits the page.
constexpr const char* unchosen_page = R"html(<!doctype html>
<html><body><script>REPORT_SCRIPT
const report = reportTo('/report');
(async () => {
  report('echo', await outcome(window.kestrelvane.invoke('echo', { marker: 'unchosen-marker' })));
  report('name', await outcome(window.kestrelvane.invoke('plugin:app|name')));
})();
</script></body></html>)html";

constexpr const char* exit_page = R"html(<!doctype html>
<html><body><script>window.kestrelvane.invoke('exit_with', { code: 7 });</script></body></html>)html";

// Sends requests as any script of a frame can: it reads the run's key from the page API's own
// request event, then dispatches raw requests and waits for the bridge's answers by id.
constexpr const char* raw_request_script = R"js(
let key;
window.addEventListener('kestrelvane:request', (event) => {
  try { key = key || JSON.parse(event.detail).key; } catch (_) {}
});
const replyTo = (id) => new Promise((resolve) => {
  const heard = (event) => {
    const message = JSON.parse(event.detail);
    if (message.id !== id) return;
    window.removeEventListener('kestrelvane:reply', heard);
    resolve(message.reply);
  };
  window.addEventListener('kestrelvane:reply', heard);
});
const sendRaw = (text) => window.dispatchEvent(new CustomEvent('kestrelvane:request', { detail: text }));
const deep = (depth) => '{"a":'.repeat(depth) + '1' + '}'.repeat(depth);
// The arguments as a nested value and as the JSON text that the page API sends.
const deepValueRequest = (id, requestKey) =>
  '{"id":' + id + ',"key":' + JSON.stringify(requestKey) + ',"cmd":"echo","args":' + deep(300000) + '}';
const deepTextRequest = (id, requestKey) =>
  JSON.stringify({ id, key: requestKey, cmd: 'echo', args: deep(300000) });
async function sendDeepRequests(report, prefix) {
  await outcome(window.kestrelvane.invoke('echo', { warm: prefix }));
  sendRaw(deepValueRequest(1001, 'not-the-key'));
  sendRaw(deepTextRequest(1002, 'not-the-key'));
  const asText = replyTo(1003);
  sendRaw(deepTextRequest(1003, key));
  report(prefix + 'deep-text', await asText);
  const asValue = replyTo(1004);
  sendRaw(deepValueRequest(1004, key));
  report(prefix + 'deep-value', await asValue);
}
)js";

constexpr const char* deep_page = R"html(<!doctype html>
<html><body><iframe sandbox="allow-scripts" src="SANDBOXED_FRAME"></iframe><script>REPORT_SCRIPT
const report = reportTo('/report');
(async () => {
  await sendDeepRequests(report, '');
  // The window is still there and serves the next request.
  report('alive', await outcome(window.kestrelvane.invoke('echo', { marker: 'alive' })));
})();
</script></body></html>)html";

constexpr const char* deep_frame = R"html(<!doctype html>
<html><body><script>REPORT_SCRIPT
const report = reportTo('REPORT_URL');
if (!window.kestrelvane) report('frame-deep-text', { error: 'no page API' });
else sendDeepRequests(report, 'frame-');
</script></body></html>)html";

// How often the part stands in the text.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// Standard error's lines about dropped requests.
std::size_t dropped_request_lines(const std::string& err) { return occurrences(err, "invocation key mismatch"); }

// A page and the frames in it, each of them its own document, that send requests with a wrong
// key (under ids that the page API does not use) and then one with the right key, which is
// answered only after the others were dropped.
constexpr int flooding_frames = 40;

constexpr const char* flood_script = R"js(
const flood = (count) => {
  for (let i = 0; i < count; ++i)
    sendRaw(JSON.stringify({ id: 1e6 + i, key: 'not-the-key', cmd: 'echo', args: '{"m":"flood-marker"}' }));
};
)js";

constexpr const char* flooding_page = R"html(<!doctype html>
<html><body><script>REPORT_SCRIPT
const report = reportTo('/report');
(async () => {
  flood(10000);
  report('flooded', await outcome(window.kestrelvane.invoke('echo', { after: 'flood' })));
  let answered = 0;
  window.addEventListener('message', (event) => {
    if (event.data === 'frame-done' && ++answered === FRAMES) report('frames', answered);
  });
  for (let i = 0; i < FRAMES; ++i) {
    const frame = document.createElement('iframe');
    frame.src = '/flooding-frame.html';
    document.body.appendChild(frame);
  }
})();
</script></body></html>)html";

constexpr const char* flooding_frame = R"html(<!doctype html>
<html><body><script>REPORT_SCRIPT
flood(250);
window.kestrelvane.invoke('echo', {}).then(() => parent.postMessage('frame-done', '*'));
</script></body></html>)html";

// A page that hands the window to a page of another origin, which frames a page of the first.
constexpr const char* leaving_page = R"html(<!doctype html>
<html><body><script>location.href = 'FRAMING_PAGE';</script></body></html>)html";

constexpr const char* framed_page = R"html(<!doctype html>
<html><body><script>REPORT_SCRIPT
outcome(window.kestrelvane.invoke('echo', { m: 'framed-marker' })).then((result) => reportTo('/report')('framed', result));
</script></body></html>)html";

// A page that holds one frame.
std::string framing_page(const std::string& src) {
    return "<!doctype html>\n<html><body><iframe src=\"" + src + "\"></iframe></body></html>";
}

// A data: address that holds the page.
std::string data_url(const std::string& html) {
    return "data:text/html," + boost::urls::encode(html, boost::urls::unreserved_chars);
}

// A page with a granted listener, then the page the window navigates to, which only eavesdrops
// on the bridge's DOM events (as does a frame of another origin in it) until it registers a
// listener itself.
constexpr const char* listening_page = R"html(<!doctype html>
<html><body><script>REPORT_SCRIPT
const report = reportTo('/report');
(async () => {
  const api = window.kestrelvane;
  let tick;
  const ticked = new Promise((resolve) => { tick = resolve; });
  await api.event.listen('test:tick', (event) => tick(event.payload));
  await api.invoke('tick_from_worker', { n: 1 });
  await report('granted', await ticked);
  location.href = 'NAVIGATED_PAGE';
})();
</script></body></html>)html";

constexpr const char* eavesdropping_page = R"html(<!doctype html>
<html><body><iframe src="EAVESDROPPING_FRAME"></iframe><script>REPORT_SCRIPT
const report = reportTo('/report');
const heard = [];
window.addEventListener('kestrelvane:event', (event) => {
  const delivery = JSON.parse(event.detail);
  heard.push((delivery.message || delivery).payload.n);
});
window.addEventListener('load', async () => {
  const api = window.kestrelvane;
  await api.invoke('tick_from_worker', { n: 2 });
  let tick;
  const ticked = new Promise((resolve) => { tick = resolve; });
  await api.event.listen('test:tick', (event) => tick(event.payload));
  await api.invoke('tick_from_worker', { n: 3 });
  report('navigated-granted', await ticked);
  report('navigated-heard', heard);
});
</script></body></html>)html";

constexpr const char* eavesdropping_frame = R"html(<!doctype html>
<html><body><script>REPORT_SCRIPT
window.addEventListener('kestrelvane:event', (event) => reportTo('REPORT_URL')('frame-heard', event.detail));
</script></body></html>)html";

// Frames that listen: a same-origin one, a same-origin one nested in another, and one of an
// admitted origin other than the top page's. The top page listens too, and hands its listener's
// id to the same-origin frame, which tries to remove it.
constexpr const char* frames_page = R"html(<!doctype html>
<html><body>
<iframe id="same" src="/listening-frame.html?name=same"></iframe>
<iframe src="/nesting-frame.html"></iframe>
<iframe src="OTHER_ORIGIN_FRAME"></iframe>
<script>REPORT_SCRIPT
const report = reportTo('/report');
const api = window.kestrelvane;
const names = ['same', 'nested', 'other'];
const ready = new Set();
const everyoneListens = nextMessage((data) => data && data.ready && ready.add(data.ready) && names.every((name) => ready.has(name)));
const heard = [];
window.addEventListener('kestrelvane:event', (event) => heard.push(...JSON.parse(event.detail).listeners));
(async () => {
  const own = await api.invoke('plugin:event|listen', { event: 'test:tick' });
  await everyoneListens;
  const unlistened = nextMessage((data) => data && 'unlistened' in data);
  document.getElementById('same').contentWindow.postMessage({ unlisten: own }, '*');
  report('foreign-unlisten', (await unlistened).unlistened);
  await api.invoke('tick_from_worker', { n: 9 });
  await until(() => heard.includes(own));
  report('top-heard', heard.includes(own));
})();
</script></body></html>)html";

constexpr const char* listening_frame = R"html(<!doctype html>
<html><body><script>REPORT_SCRIPT
const report = reportTo('REPORT_URL');
const name = new URLSearchParams(location.search).get('name');
const api = window.kestrelvane;
window.addEventListener('message', async (event) => {
  if (!event.data || !('unlisten' in event.data)) return;
  const result = await outcome(api.invoke('plugin:event|unlisten', { event: 'test:tick', eventId: event.data.unlisten }));
  event.source.postMessage({ unlistened: result }, '*');
});
let tick;
const ticked = new Promise((resolve) => { tick = resolve; });
api.event.listen('test:tick', (event) => tick(event.payload)).then(
  () => window.top.postMessage({ ready: name }, '*'),
  (error) => report('frame-' + name, { error: String(error) }));
ticked.then((payload) => report('frame-' + name, payload));
</script></body></html>)html";

// Frames whose documents register listeners and go: one removed, one that navigates on.
constexpr const char* coming_and_going_page = R"html(<!doctype html>
<html><body><script>REPORT_SCRIPT
const report = reportTo('/report');
const api = window.kestrelvane;
const message = (text) => nextMessage((data) => data === text);
const frame = (src) => {
  const element = document.createElement('iframe');
  element.src = src;
  document.body.appendChild(element);
  return element;
};
(async () => {
  let tick;
  const ticked = new Promise((resolve) => { tick = resolve; });
  await api.event.listen('test:tick', (event) => tick(event.payload));
  let listening = message('listening');
  const removed = frame('/many-listeners.html?count=3');
  await listening;
  removed.remove();
  listening = message('listening');
  const arrived = message('arrived');
  frame('/many-listeners.html?count=2&then=/arrived.html');
  await listening;
  await arrived;
  await api.invoke('tick_from_worker', { n: 4 });
  report('top-still-hears', await ticked);
})();
</script></body></html>)html";

constexpr const char* many_listeners_frame = R"html(<!doctype html>
<html><body><script>
const query = new URLSearchParams(location.search);
(async () => {
  for (let i = 0; i < Number(query.get('count')); i++) await window.kestrelvane.event.listen('test:tick', () => {});
  window.top.postMessage('listening', '*');
  if (query.get('then')) location.href = query.get('then');
})();
</script></body></html>)html";

constexpr const char* arrived_frame = R"html(<!doctype html>
<html><body><script>window.top.postMessage('arrived', '*');</script></body></html>)html";

// Listens on every load, hears a tick, leaves for another page, which goes back.
constexpr const char* history_page = R"html(<!doctype html>
<html><body><script>REPORT_SCRIPT
const report = reportTo('/report');
const api = window.kestrelvane;
const heard = [];
const listening = api.event.listen('test:tick', (event) => heard.push(event.payload.n));
window.addEventListener('pageshow', async (event) => {
  await listening;
  const back = sessionStorage.getItem('left') === 'yes';
  const n = back ? 2 : 1;
  await api.invoke('tick_from_worker', { n });
  await until(() => heard.includes(n));
  if (back) {
    report('after-back', { heard: heard.includes(n), restored: event.persisted });
    return;
  }
  await report('before', heard.includes(n));
  sessionStorage.setItem('left', 'yes');
  location.href = '/away.html';
});
</script></body></html>)html";

constexpr const char* away_page = R"html(<!doctype html>
<html><body><script>REPORT_SCRIPT
reportTo('/report')('away', true).then(() => history.back());
</script></body></html>)html";

constexpr const char* up_page = R"html(<!doctype html>
<html><body><script>REPORT_SCRIPT
const run = new URLSearchParams(location.search).get('run');
window.kestrelvane.event.listen('test:tick', () => {}).then(() => reportTo('/report')('up-' + run, true));
</script></body></html>)html";

// Registers a listener and hears an event on every load, answers a command, and says which load
// it is.
constexpr const char* reloaded_page = R"html(<!doctype html>
<html><head><style>html, body { margin: 0; height: 100%; background: rgb(30, 144, 255); }</style></head>
<body><script>REPORT_SCRIPT
const report = reportTo('/report');
(async () => {
  const api = window.kestrelvane;
  let tick;
  const ticked = new Promise((resolve) => { tick = resolve; });
  const listening = await outcome(api.event.listen('test:tick', (event) => tick(event.payload)));
  if (listening.error) return report('up-LOAD', listening);
  await api.invoke('tick_from_worker', { n: LOAD });
  report('up-LOAD', { tick: await ticked, echo: await outcome(api.invoke('echo', { load: LOAD })) });
})();
</script></body></html>)html";

// Closes the window as a window manager does; the application ends with 0.
void close_window(DesktopProcess& app) {
    XDisplay display;
    ASSERT_TRUE(display.open());
    const auto window = display.find_window("Shell Test", 30s);
    ASSERT_TRUE(window);
    display.request_close(*window);
    EXPECT_EQ(app.wait_exit(60s), 0) << app.err();
}

// Waits until the program's standard output holds the text; false when the time runs out first.
bool wait_for_output(const DesktopProcess& app, const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (app.out().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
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
    std::vector<std::string> names{"echo",  "fail",    "secret",       "undeclared",  "nomodule",
                                   "name",  "version", "title",        "inner_size",  "is_resizable",
                                   "theme", "menu",    "join",         "log",         "open_file",
                                   "tick",  "ping",    "after_forged", "frame-cross", "frame-sandboxed"};
    names.insert(names.end(), {"key_nul", "key_surrogate", "key_low_surrogate", "key_third_piece"});
    ASSERT_TRUE(reports.wait_for(names, 90s)) << app.err();

    EXPECT_EQ(reports["echo"], json::parse(R"({"ok":{"text":"hi","n":3}})"));
    EXPECT_EQ(reports["fail"], json::parse(R"({"error":"boom"})"));
    EXPECT_EQ(reports["secret"], json::parse(R"({"error":"Command secret not allowed by ACL"})"));
    // The refusal shows the key as the page sent it; a lone surrogate, which no UTF-8 text can
    // hold, shows as U+FFFD.
    EXPECT_EQ(reports["key_nul"], json({{"error", "Command echo\0zzz not allowed by ACL"s}}));
    EXPECT_EQ(reports["key_surrogate"], json({{"error", "Command echo\uFFFDzzz not allowed by ACL"}}));
    EXPECT_EQ(reports["key_low_surrogate"], json({{"error", "Command plugin:app|version\uFFFD not allowed by ACL"}}));
    EXPECT_EQ(reports["key_third_piece"], json({{"error", "Command plugin:app|version\0|extra not allowed by ACL"s}}));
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
    EXPECT_GE(display.wait_for_colour(*window, page_red, page_green, page_blue, 10000, 30s), 10000u)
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

// A program that chooses neither a limit nor the grant alone has chosen no page: even one that
// the grant admits invokes nothing, of the program's or of the shell's.
TEST_F(DesktopTest, NoPageInvokesAnythingBeforeTheProgramChoosesWhich) {
    server.page("/", replace_all(unchosen_page, "REPORT_SCRIPT", report_script));
    DesktopProcess app = start_app(server.url("/"), scratch.path(), {{"WEBSHELL_TEST_CHOOSES_NO_PAGES", "1"}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(reports.wait_for({"echo", "name"}, 90s)) << reports.dump() << "\n" << app.err();
    EXPECT_EQ(reports["echo"], json::parse(R"({"error":"Command echo not allowed by ACL"})"));
    EXPECT_EQ(reports["name"], json::parse(R"({"error":"Command plugin:app|name not allowed by ACL"})"));

    close_window(app);
    EXPECT_EQ(app.out().find("unchosen-marker"), std::string::npos) << app.out();
}

// Any frame may send a request of any depth: a wrong key is dropped unread, a right one nested
// too deep is answered with an error, and the window lives on.
TEST_F(DesktopTest, DeepRequestsAreRefusedAndTheWindowSurvives) {
    const std::string kit = std::string(report_script) + raw_request_script;
    const std::string frame = replace_all(replace_all(deep_frame, "REPORT_SCRIPT", kit), "REPORT_URL",
                                          server.url("/report"));
    server.page("/deep.html",
                replace_all(replace_all(deep_page, "REPORT_SCRIPT", kit), "SANDBOXED_FRAME", data_url(frame)));

    DesktopProcess app = start_app(server.url("/deep.html"), scratch.path());
    ASSERT_TRUE(app.started());
    const bool reported = reports.wait_for({"deep-text", "deep-value", "alive", "frame-deep-text", "frame-deep-value"},
                                           90s);
    const auto ended = app.wait_exit(0ms);
    ASSERT_TRUE(reported) << reports.dump()
                          << "\nexit code (-1: a signal): " << (ended ? std::to_string(*ended) : "still running")
                          << "\n"
                          << app.err();
    EXPECT_EQ(
        reports["deep-text"],
        json({{"ok", false}, {"error", "Command echo refused: its arguments are nested deeper than 128 levels"}}));
    // The bridge passes on the arguments' text only.
    EXPECT_EQ(reports["deep-value"],
              json({{"ok", false}, {"error", "Command echo refused: its arguments are not JSON text"}}));
    EXPECT_EQ(reports["alive"], json::parse(R"({"ok":{"marker":"alive"}})"));
    // The sandboxed frame is refused before its arguments are read.
    EXPECT_EQ(reports["frame-deep-text"], json({{"ok", false}, {"error", "Command echo not allowed by ACL"}}));
    EXPECT_EQ(reports["frame-deep-value"], json({{"ok", false}, {"error", "Command echo not allowed by ACL"}}));

    close_window(app);

    const std::string out = app.out();
    EXPECT_EQ(out.find("\"a\""), std::string::npos) << "a deep request ran";
    // Two documents sent two requests each with a wrong key: each document is reported once.
    EXPECT_EQ(dropped_request_lines(app.err()), 2u) << app.err();
}

// Requests with a wrong key, as fast as a frame can send them and from many documents, write a
// bounded number of lines: no frame can flood the program's output.
TEST_F(DesktopTest, DroppedRequestsAreReportedOncePerDocumentAndBounded) {
    const std::string kit = std::string(report_script) + raw_request_script + flood_script;
    server.page("/flooding-frame.html", replace_all(flooding_frame, "REPORT_SCRIPT", kit));
    server.page("/flooding.html", replace_all(replace_all(flooding_page, "REPORT_SCRIPT", kit), "FRAMES",
                                              std::to_string(flooding_frames)));

    DesktopProcess app = start_app(server.url("/flooding.html"), scratch.path());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(reports.wait_for({"flooded", "frames"}, 90s)) << reports.dump() << "\n" << app.err();
    EXPECT_EQ(reports["flooded"], json::parse(R"({"ok":{"after":"flood"}})"));
    EXPECT_EQ(reports["frames"], flooding_frames);

    close_window(app);

    // 20,000 dropped requests of 41 documents.
    const std::size_t lines = dropped_request_lines(app.err());
    EXPECT_GE(lines, 2u);
    EXPECT_LE(lines, 20u) << app.err().substr(0, 2000);
    EXPECT_EQ(app.out().find("flood-marker"), std::string::npos) << "a dropped request ran";
}

// A page of an admitted origin framed by a page of an origin that the grant does not admit
// invokes nothing: the window's top-level document must be admitted too.
TEST_F(DesktopTest, AdmittedFrameOfAPageThatIsNotAdmittedInvokesNothing) {
    PageServer other("127.0.0.2");
    ASSERT_TRUE(other.bound());
    server.page("/leaving.html", replace_all(leaving_page, "FRAMING_PAGE", other.url("/framing.html")));
    other.page("/framing.html", framing_page(server.url("/framed.html")));
    server.page("/framed.html", replace_all(framed_page, "REPORT_SCRIPT", report_script));

    DesktopProcess app = start_app(server.url("/leaving.html"), scratch.path());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(reports.wait_for({"framed"}, 90s)) << reports.dump() << "\n" << app.err();
    EXPECT_EQ(reports["framed"], json::parse(R"({"error":"Command echo not allowed by ACL"})"));

    close_window(app);
    EXPECT_EQ(app.out().find("framed-marker"), std::string::npos) << app.out();
}

// A document makes a call that the program answers only later, and the frame holds another
// document by then, whose calls are numbered afresh. The answer is the asking document's alone:
// the later document's first call gets its own.
constexpr const char* asking_page = R"html(<!doctype html>
<html><body><script>
(async () => {
  const api = window.kestrelvane;
  api.invoke('held', { from: 'the first document' });
  // Answered once the program holds the first call.
  await api.invoke('echo', {});
  location.href = new URLSearchParams(location.search).get('then');
})();
</script></body></html>)html";

constexpr const char* hopping_page = R"html(<!doctype html>
<html><body><script>location.href = new URLSearchParams(location.search).get('then');</script></body></html>)html";

constexpr const char* releasing_page = R"html(<!doctype html>
<html><body><script>REPORT_SCRIPT
(async () => {
  const api = window.kestrelvane;
  const report = reportTo('REPORT_URL');
  const name = new URLSearchParams(location.search).get('name');
  report(name + '-release', await outcome(api.invoke('release')));
  report(name + '-next', await outcome(api.invoke('echo', { n: 2 })));
})();
</script></body></html>)html";

TEST_F(DesktopTest, AnswerReachesOnlyTheDocumentThatAsked) {
    const std::string localhost = "http://localhost:" + std::to_string(server.port());
    server.page("/asking.html", asking_page);
    server.page("/hopping.html", hopping_page);
    server.page("/releasing.html", replace_all(replace_all(releasing_page, "REPORT_SCRIPT", report_script),
                                               "REPORT_URL", server.url("/report")));
    server.page("/framing.html", framing_page("/asking.html?then=/releasing.html%3Fname%3Dframe"));
    const std::string hop_back = boost::urls::encode(server.url("/releasing.html?name=back"),
                                                     boost::urls::unreserved_chars);
    const std::string away_and_back = boost::urls::encode(localhost + "/hopping.html?then=" + hop_back,
                                                          boost::urls::unreserved_chars);
    // The window's own document, one of a frame, and one after a page of another origin.
    const std::map<std::string, std::string> cases{
        {"top", server.url("/asking.html?then=/releasing.html%3Fname%3Dtop")},
        {"frame", server.url("/framing.html")},
        {"back", server.url("/asking.html?then=" + away_and_back)},
    };
    for (const auto& [name, page] : cases) {
        SCOPED_TRACE(name);
        DesktopProcess app = start_app(page, scratch.path());
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(reports.wait_for({name + "-release", name + "-next"}, 90s)) << reports.dump() << "\n" << app.err();
        EXPECT_EQ(reports[name + "-release"], json::parse(R"({"ok":"released"})"));
        EXPECT_EQ(reports[name + "-next"], json::parse(R"({"ok":{"n":2}})"));
        close_window(app);
    }
}

// A frame of an origin that the grant does not admit makes many calls at once. They wait for
// the shell in the frame's own process, only a few at a time with the shell, so that a call of
// the admitted page, made after them all, is answered before most of them.
constexpr int refused_calls = 10000;

constexpr const char* queued_page = R"html(<!doctype html>
<html><body><iframe id="frame" src="FLOODING_FRAME"></iframe><script>REPORT_SCRIPT
const report = reportTo('/report');
const frame = document.getElementById('frame');
(async () => {
  await nextMessage((data) => data === 'flooded');
  report('admitted', await outcome(window.kestrelvane.invoke('echo', { after: 'flood' })));
  const counted = nextMessage((data) => data && typeof data.answered === 'number');
  frame.contentWindow.postMessage('count', '*');
  report('answered-before', (await counted).answered);
  const done = nextMessage((data) => data && data.done);
  frame.contentWindow.postMessage('done', '*');
  report('refused', (await done).refused);
})();
</script></body></html>)html";

constexpr const char* queuing_frame = R"html(<!doctype html>
<html><body><script>
const api = window.kestrelvane;
let answered = 0, refused = 0;
const all = [];
for (let i = 0; i < CALLS; ++i)
  all.push(api.invoke('echo', { n: i }).catch((error) => {
    if (error === 'Command echo not allowed by ACL') ++refused;
  }).finally(() => ++answered));
parent.postMessage('flooded', '*');
window.addEventListener('message', async (event) => {
  if (event.data === 'count') parent.postMessage({ answered }, '*');
  if (event.data === 'done') { await Promise.all(all); parent.postMessage({ done: true, refused }, '*'); }
});
</script></body></html>)html";

TEST_F(DesktopTest, RefusedFrameQueuesFewCallsAheadOfTheAdmittedPage) {
    PageServer other("127.0.0.2");
    ASSERT_TRUE(other.bound());
    other.page("/frame.html", replace_all(queuing_frame, "CALLS", std::to_string(refused_calls)));
    server.page("/", replace_all(replace_all(queued_page, "REPORT_SCRIPT", report_script), "FLOODING_FRAME",
                                 other.url("/frame.html")));

    DesktopProcess app = start_app(server.url("/"), scratch.path());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(reports.wait_for({"admitted", "answered-before", "refused"}, 90s)) << reports.dump() << "\n"
                                                                                   << app.err();
    EXPECT_EQ(reports["admitted"], json::parse(R"({"ok":{"after":"flood"}})"));
    EXPECT_LT(reports["answered-before"].get<int>(), refused_calls / 4);
    EXPECT_EQ(reports["refused"], refused_calls);
    close_window(app);
    EXPECT_EQ(app.out().find("\"n\""), std::string::npos) << "a refused call ran";
}

// A frame of an origin that the grant does not admit makes calls whose arguments are just
// within the bound. They are refused before their arguments leave the frame: the window's
// process takes no copy of them.
constexpr int long_refused_calls = 24;

constexpr const char* long_calls_page = R"html(<!doctype html>
<html><body><iframe id="frame" src="FLOODING_FRAME"></iframe><script>REPORT_SCRIPT
const report = reportTo('/report');
(async () => {
  await window.kestrelvane.invoke('echo', {});
  await report('ready', true);
  // The test has taken the window's memory by now.
  while ((await (await fetch('/go')).text()) !== 'go') await new Promise((resolve) => setTimeout(resolve, 100));
  const refused = nextMessage((data) => data && typeof data.refused === 'number');
  document.getElementById('frame').contentWindow.postMessage('go', '*');
  report('refused', (await refused).refused);
  report('admitted', await outcome(window.kestrelvane.invoke('echo', { after: 'long calls' })));
})();
</script></body></html>)html";

constexpr const char* long_calls_frame = R"html(<!doctype html>
<html><body><script>
window.addEventListener('message', async (event) => {
  if (event.data !== 'go') return;
  const long = 'a'.repeat(ARGUMENTS - 16);
  const calls = [];
  for (let i = 0; i < CALLS; ++i) calls.push(window.kestrelvane.invoke('echo', { long }).then(() => 'ran', String));
  const refused = (await Promise.all(calls)).filter((text) => text === 'Command echo not allowed by ACL').length;
  parent.postMessage({ refused }, '*');
});
</script></body></html>)html";

TEST_F(DesktopTest, RefusedFrameKeepsTheArgumentsOfItsCalls) {
    constexpr std::size_t arguments_bound = std::size_t{4} << 20;
    PageServer other("127.0.0.2");
    ASSERT_TRUE(other.bound());
    other.page("/frame.html", replace_all(replace_all(long_calls_frame, "CALLS", std::to_string(long_refused_calls)),
                                          "ARGUMENTS", std::to_string(arguments_bound)));
    server.page("/", replace_all(replace_all(long_calls_page, "REPORT_SCRIPT", report_script), "FLOODING_FRAME",
                                 other.url("/frame.html")));
    auto go = std::make_shared<std::atomic<bool>>(false);
    server.counted_page("/go", [go](int) { return go->load() ? "go" : "wait"; });

    DesktopProcess app = start_app(server.url("/"), scratch.path());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(reports.wait_for({"ready"}, 90s)) << reports.dump() << "\n" << app.err();
    const std::size_t before = peak_memory_kib(app.pid());
    go->store(true);
    ASSERT_TRUE(reports.wait_for({"refused", "admitted"}, 90s)) << reports.dump() << "\n" << app.err();
    EXPECT_EQ(reports["refused"], long_refused_calls);
    EXPECT_EQ(reports["admitted"], json::parse(R"({"ok":{"after":"long calls"}})"));
    // Less than the text of two calls' arguments (4 MiB of one-byte characters each) for all of
    // them; each call's copy made it more than thirty.
    const std::size_t grown = peak_memory_kib(app.pid()) - before;
    EXPECT_LT(grown, 2 * arguments_bound / 1024) << "KiB";
    close_window(app);
}

// Events reach only listeners that a document registered through the event module: not a page
// that the window navigated to and that only listens for the bridge's DOM events, nor a frame.
TEST_F(DesktopTest, EventsReachOnlyAdmittedListeners) {
    PageServer other("127.0.0.2");
    ASSERT_TRUE(other.bound());
    other.page("/frame.html", replace_all(replace_all(eavesdropping_frame, "REPORT_SCRIPT", report_script),
                                          "REPORT_URL", server.url("/report")));
    const std::string localhost = "http://localhost:" + std::to_string(server.port());
    server.page("/listening.html", replace_all(replace_all(listening_page, "REPORT_SCRIPT", report_script),
                                               "NAVIGATED_PAGE", localhost + "/eavesdropping.html"));
    server.page("/eavesdropping.html", replace_all(replace_all(eavesdropping_page, "REPORT_SCRIPT", report_script),
                                                   "EAVESDROPPING_FRAME", other.url("/frame.html")));

    DesktopProcess app = start_app(server.url("/listening.html"), scratch.path());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(reports.wait_for({"granted", "navigated-granted", "navigated-heard"}, 90s)) << reports.dump() << "\n"
                                                                                            << app.err();
    EXPECT_EQ(reports["granted"], json::parse(R"({"n":1,"from":"worker"})"));
    EXPECT_EQ(reports["navigated-granted"], json::parse(R"({"n":3,"from":"worker"})"));
    // Tick 2 came before the page registered a listener: nothing of it reached the page.
    EXPECT_EQ(reports["navigated-heard"], json::array({3}));
    EXPECT_EQ(reports["frame-heard"], "<no report>");

    close_window(app);
}

// An event reaches every document that registered a listener, in whichever frame it lives, and a
// document cannot remove a listener that another document registered.
TEST_F(DesktopTest, EventsReachListenersInEveryFrame) {
    const std::string localhost = "http://localhost:" + std::to_string(server.port());
    server.page("/", replace_all(replace_all(frames_page, "REPORT_SCRIPT", report_script), "OTHER_ORIGIN_FRAME",
                                 localhost + "/listening-frame.html?name=other"));
    server.page("/nesting-frame.html", framing_page("/listening-frame.html?name=nested"));
    server.page("/listening-frame.html", replace_all(replace_all(listening_frame, "REPORT_SCRIPT", report_script),
                                                     "REPORT_URL", server.url("/report")));

    DesktopProcess app = start_app(server.url("/"), scratch.path());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(reports.wait_for({"frame-same", "frame-nested", "frame-other", "foreign-unlisten", "top-heard"}, 90s))
        << reports.dump() << "\n"
        << app.err();
    const json tick = json::parse(R"({"n":9,"from":"worker"})");
    EXPECT_EQ(reports["frame-same"], tick);
    EXPECT_EQ(reports["frame-nested"], tick);
    EXPECT_EQ(reports["frame-other"], tick);
    // The frame's request is answered, and the top page's listener stays.
    EXPECT_EQ(reports["foreign-unlisten"], json::parse(R"({"ok":null})"));
    EXPECT_EQ(reports["top-heard"], true);

    close_window(app);
}

// A document's listeners go when the document goes: its frame removed, or another document in
// its place. The shell tells a diagnostic collector of each document whose listeners it drops.
TEST_F(DesktopTest, ListenersGoWithTheirDocument) {
    server.page("/", replace_all(coming_and_going_page, "REPORT_SCRIPT", report_script));
    server.page("/many-listeners.html", many_listeners_frame);
    server.page("/arrived.html", arrived_frame);

    DesktopProcess app = start_app(server.url("/"), scratch.path());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(reports.wait_for({"top-still-hears"}, 90s)) << reports.dump() << "\n" << app.err();
    EXPECT_EQ(reports["top-still-hears"], json::parse(R"({"n":4,"from":"worker"})"));
    const std::string dropped = "diagnostic webshell::events: window main: dropped the ";
    EXPECT_TRUE(wait_for_output(app, dropped + "3 listeners of a document that is gone", 60s)) << app.out();
    EXPECT_TRUE(wait_for_output(app, dropped + "2 listeners of a document that is gone", 60s)) << app.out();
    // Only these two documents went.
    EXPECT_EQ(occurrences(app.out(), dropped), 2u) << app.out();

    close_window(app);
}

// A page that the window goes back to hears events again: it listens, follows a link, and the
// other page goes back in history.
TEST_F(DesktopTest, PageWentBackToHearsEvents) {
    server.page("/", replace_all(history_page, "REPORT_SCRIPT", report_script));
    server.page("/away.html", replace_all(away_page, "REPORT_SCRIPT", report_script));

    DesktopProcess app = start_app(server.url("/"), scratch.path());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(reports.wait_for({"before", "away", "after-back"}, 90s)) << reports.dump() << "\n" << app.err();
    EXPECT_EQ(reports["before"], true);
    EXPECT_EQ(reports["after-back"]["heard"], true) << reports.dump();

    close_window(app);
}

// The extension's folders in a parent folder (the web engine puts folders of its own in a
// runtime folder).
std::vector<fs::path> folders_in(const fs::path& parent) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(parent))
        if (entry.path().filename().string().starts_with("kestrelvane-frames-")) found.push_back(entry.path());
    return found;
}

// A parent folder of the extension's folder: private to the user, as a runtime folder is.
fs::path make_parent(const fs::path& folder) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    return folder;
}

// The folders from which the web processes load the shell's extension: one per running
// application, removed when it ends, and by the next start when it was killed.
TEST_F(DesktopTest, ExtensionFolderGoesWithItsApplication) {
    server.page("/", replace_all(up_page, "REPORT_SCRIPT", report_script));
    const fs::path temporary = make_parent(scratch.path() / "tmp");
    const auto folders = [&temporary] { return folders_in(temporary); };
    const auto start = [&](const std::string& run) {
        return start_app(server.url("/?run=" + run), scratch.path(),
                         {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", temporary.string()}});
    };

    {
        // Killed, with its whole process group, as it goes out of scope.
        DesktopProcess killed = start("killed");
        ASSERT_TRUE(killed.started());
        ASSERT_TRUE(reports.wait_for({"up-killed"}, 90s)) << killed.err();
    }
    const auto left = folders();
    ASSERT_EQ(left.size(), 1u);

    DesktopProcess next = start("next");
    ASSERT_TRUE(next.started());
    ASSERT_TRUE(reports.wait_for({"up-next"}, 90s)) << next.err();
    const auto now = folders();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now.front(), left.front());
    close_window(next);
    EXPECT_TRUE(folders().empty());
}

// A start removes what a killed run left in any parent that a start could use, not only in the
// one it uses itself; a relative runtime folder is none, and the temporary folder serves.
TEST_F(DesktopTest, AbandonedExtensionFoldersGoFromEveryParent) {
    server.page("/", replace_all(up_page, "REPORT_SCRIPT", report_script));
    const fs::path temporary = make_parent(scratch.path() / "tmp");
    const fs::path runtime = make_parent(scratch.path() / "runtime");
    const fs::path work = make_parent(scratch.path() / "work");
    const fs::path relative_runtime = make_parent(work / "relative-runtime");
    const auto start = [&](const std::string& run, const std::string& runtime_folder) {
        return start_app(server.url("/?run=" + run), scratch.path(),
                         {{"XDG_RUNTIME_DIR", runtime_folder}, {"TMPDIR", temporary.string()}}, work);
    };

    {
        DesktopProcess killed = start("killed", "");
        ASSERT_TRUE(killed.started());
        ASSERT_TRUE(reports.wait_for({"up-killed"}, 90s)) << killed.err();
    }
    ASSERT_EQ(folders_in(temporary).size(), 1u);

    {
        DesktopProcess in_runtime = start("runtime", runtime.string());
        ASSERT_TRUE(in_runtime.started());
        ASSERT_TRUE(reports.wait_for({"up-runtime"}, 90s)) << in_runtime.err();
        EXPECT_TRUE(folders_in(temporary).empty());
        EXPECT_EQ(folders_in(runtime).size(), 1u);
        close_window(in_runtime);
    }
    EXPECT_TRUE(folders_in(runtime).empty());

    DesktopProcess relative = start("relative", "relative-runtime");
    ASSERT_TRUE(relative.started());
    ASSERT_TRUE(reports.wait_for({"up-relative"}, 90s)) << relative.err();
    EXPECT_TRUE(folders_in(relative_runtime).empty());
    EXPECT_EQ(folders_in(temporary).size(), 1u);
    close_window(relative);
}

// A folder of the extension's name whose lock is no regular file (a FIFO, on which an open
// waits for a writer) is none that an application made: the start passes it and leaves it.
TEST_F(DesktopTest, StartPassesExtensionFoldersWhoseLockIsNoFile) {
    server.page("/", replace_all(up_page, "REPORT_SCRIPT", report_script));
    const fs::path temporary = make_parent(scratch.path() / "tmp");
    const fs::path runtime = make_parent(scratch.path() / "runtime");
    const std::vector<fs::path> planted{runtime / "kestrelvane-frames-fifo01", temporary / "kestrelvane-frames-fifo02",
                                        temporary / "kestrelvane-frames-dir003"};
    for (const auto& folder : planted) fs::create_directory(folder);
    ASSERT_EQ(::mkfifo((planted[0] / "lock").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((planted[1] / "lock").c_str(), 0600), 0);
    fs::create_directory(planted[2] / "lock");

    DesktopProcess app = start_app(server.url("/?run=past"), scratch.path(),
                                   {{"XDG_RUNTIME_DIR", runtime.string()}, {"TMPDIR", temporary.string()}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(reports.wait_for({"up-past"}, 90s)) << app.err();
    EXPECT_EQ(folders_in(runtime).size(), 2u);
    close_window(app);
    for (const auto& folder : planted) EXPECT_TRUE(fs::exists(folder / "lock")) << folder;
    EXPECT_EQ(folders_in(runtime), std::vector<fs::path>{planted[0]});
}

// The page that hears an event through the extension, on load `load`, and what it reports then.
std::string hearing_page(int load) {
    return replace_all(replace_all(reloaded_page, "REPORT_SCRIPT", report_script), "LOAD", std::to_string(load));
}

json heard_on(int load) { return {{"tick", {{"n", load}, {"from", "worker"}}}, {"echo", {{"ok", {{"load", load}}}}}}; }

// The extension goes to the first parent folder where it can be written and from which code can
// run: a runtime folder that is full, or mounted without the right to run code, gives way to the
// temporary folder, and the page hears events through the extension loaded from there.
TEST_F(DesktopTest, ExtensionFolderGoesWhereItsCodeCanRun) {
    struct Case {
        std::string name;
        std::string options;
        unsigned long flags;
    };
    const std::vector<Case> cases{{"full", "size=16k,mode=0700", 0}, {"noexec", "size=4m,mode=0700", MS_NOEXEC}};
    server.counted_page("/", hearing_page);
    const fs::path temporary = make_parent(scratch.path() / "tmp");
    int load = 0;
    for (const auto& [name, options, flags] : cases) {
        SCOPED_TRACE(name);
        const TmpfsMount runtime(scratch.path() / ("runtime-" + name), options, flags);
        ASSERT_TRUE(runtime.mounted()) << runtime.failure();
        DesktopProcess app = start_app(server.url("/"), scratch.path(),
                                       {{"XDG_RUNTIME_DIR", runtime.path().string()}, {"TMPDIR", temporary.string()}});
        ASSERT_TRUE(app.started());
        const std::string up = "up-" + std::to_string(++load);
        ASSERT_TRUE(reports.wait_for({up}, 90s)) << app.err();
        EXPECT_EQ(reports[up], heard_on(load));
        EXPECT_TRUE(folders_in(runtime.path()).empty());
        EXPECT_EQ(folders_in(temporary).size(), 1u);
        close_window(app);
        EXPECT_TRUE(folders_in(temporary).empty());
    }
}

// Without a folder from which code can run, the extension would not load and no page could hear
// an event: the start fails, saying why, and leaves nothing behind.
TEST_F(DesktopTest, StartFailsWithoutAFolderFromWhichCodeCanRun) {
    server.page("/", hearing_page(1));
    const TmpfsMount temporary(scratch.path() / "tmp", "size=4m,mode=0700", MS_NOEXEC);
    ASSERT_TRUE(temporary.mounted()) << temporary.failure();
    DesktopProcess app = start_app(server.url("/"), scratch.path(),
                                   {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", temporary.path().string()}});
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.wait_exit(60s), 1) << reports.dump() << "\n" << app.err();
    EXPECT_NE(app.err().find("kestrelvane: setup failed: cannot write the web process extension: cannot run code "
                             "from a folder in " +
                             temporary.path().string() + ": Operation not permitted\n"),
              std::string::npos)
        << app.err();
    EXPECT_TRUE(folders_in(temporary.path()).empty());
    EXPECT_EQ(reports["up-1"], "<no report>");
}

// The user of the other side in the tests where another user attacks the extension's folder.
constexpr uid_t other_user = 65534;

// A folder made afresh with this mode and owner.
fs::path make_folder(const fs::path& folder, mode_t mode, uid_t owner = 0) {
    fs::create_directories(folder);
    EXPECT_EQ(::chown(folder.c_str(), owner, owner), 0) << folder;
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
    return folder;
}

// Another user who, from now until this goes, swaps every folder of the extension that appears
// in the folders for one of its own holding its own library (folder_swapper.cpp); its output
// goes to `output_folder`.
std::unique_ptr<DesktopProcess> start_swapper(const fs::path& output_folder, const std::vector<fs::path>& folders) {
    std::vector<std::string> args{std::to_string(other_user), FOREIGN_EXTENSION};
    for (const auto& folder : folders) args.push_back(folder.string());
    return std::make_unique<DesktopProcess>(FOLDER_SWAPPER, make_folder(output_folder, 0755),
                                            DesktopProcess::Options{.args = std::move(args), .environment = {}});
}

// Waits until the page reports `name`, or until the other user's library tells that it was
// loaded; false when the time runs out first.
bool wait_for_page_or_foreign_code(PageReports& reports, const std::string& name, const fs::path& marker) {
    const auto end = std::chrono::steady_clock::now() + 90s;
    while (!reports.wait_for({name}, 200ms))
        if (fs::exists(marker) || std::chrono::steady_clock::now() > end) return false;
    return true;
}

// Another user who can change the runtime folder (it may write there and the folder is not
// sticky, or the folder is its own) swaps the extension's folder for its own the moment that it
// appears, or once the page is up, and puts its own library there under the extension's name.
// The start passes that folder by; a temporary folder as /tmp is (root's, sticky, open to all)
// serves, where the other user can take nothing. Its code never runs, at the start nor when the
// page's web process is started again (it crashed, say) and finds the extension by its path.
TEST_F(DesktopTest, AnotherUsersLibraryNeverRunsInTheWebProcess) {
    struct Case {
        std::string name;
        mode_t mode;
        uid_t owner;
        bool swaps_once_up;
    };
    const std::vector<Case> cases{
        {"open", 0777, 0, false}, {"foreign", 01777, other_user, false}, {"open-later", 0777, 0, true}};
    auto loads = std::make_shared<std::atomic<int>>(0);
    server.counted_page("/", [loads](int load) {
        loads->store(load);
        return hearing_page(load);
    });
    fs::permissions(scratch.path(), fs::perms(0755), fs::perm_options::replace);
    const fs::path temporary = make_folder(scratch.path() / "tmp", 01777);
    // Each case on its own, so that one whose attack succeeds does not hide the others.
    const auto run_case = [&](const Case& attack) {
        const fs::path runtime = make_folder(scratch.path() / ("runtime-" + attack.name), attack.mode, attack.owner);
        const fs::path marker = scratch.path() / ("foreign-code-ran-" + attack.name);
        std::unique_ptr<DesktopProcess> swapper;
        const auto swap = [&] {
            swapper = start_swapper(scratch.path() / ("swapper-" + attack.name), {runtime, temporary});
            ASSERT_TRUE(wait_for_output(*swapper, "scanned\n", 30s)) << swapper->err();
        };
        const auto swapper_said = [&] { return swapper ? swapper->out() : std::string(); };
        if (!attack.swaps_once_up) swap();
        DesktopProcess app = start_app(server.url("/"), scratch.path(),
                                       {{"XDG_RUNTIME_DIR", runtime.string()},
                                        {"TMPDIR", temporary.string()},
                                        {"KESTRELVANE_TEST_FOREIGN_MARKER", marker.string()}});
        ASSERT_TRUE(app.started());
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "the first web process" : "the web process started again");
            if (start == 1) {
                if (!swapper) swap();
                ASSERT_GE(app.kill_web_processes(), 1u);
            }
            const int load = loads->load() + 1;
            const std::string up = "up-" + std::to_string(load);
            const bool came_up = wait_for_page_or_foreign_code(reports, up, marker);
            ASSERT_FALSE(fs::exists(marker)) << swapper_said();
            ASSERT_TRUE(came_up) << app.err();
            EXPECT_EQ(reports[up], heard_on(load));
        }
        EXPECT_TRUE(folders_in(runtime).empty());
        ASSERT_EQ(folders_in(temporary).size(), 1u);
        // The other user saw the extension's folder and could not take it.
        EXPECT_NE(swapper_said().find("cannot take " + folders_in(temporary).front().string() +
                                      ": Operation not permitted\n"),
                  std::string::npos)
            << swapper_said();
        close_window(app);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_case(c);
    }
}

// SIGTERM, SIGINT and SIGHUP end the application as its normal end does, its extension's folder
// removed, and then by that signal, as whoever sent it expects.
TEST_F(DesktopTest, EndingSignalsRemoveTheExtensionFolder) {
    server.page("/", replace_all(up_page, "REPORT_SCRIPT", report_script));
    const fs::path temporary = make_parent(scratch.path() / "tmp");
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string run = std::to_string(number);
        SCOPED_TRACE(::strsignal(number));
        DesktopProcess app = start_app(server.url("/?run=" + run), scratch.path(),
                                       {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", temporary.string()}});
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(reports.wait_for({"up-" + run}, 90s)) << app.err();
        ASSERT_EQ(folders_in(temporary).size(), 1u);

        ASSERT_EQ(::kill(app.pid(), number), 0);
        EXPECT_EQ(app.wait_exit(60s), -1) << app.err();
        EXPECT_EQ(app.ending_signal(), number);
        EXPECT_TRUE(folders_in(temporary).empty());
    }
}

// A folder of the extension's name without a lock was left by a start killed before it named its
// lock, once it is older than a start takes; a fresh one may be a start's that is under way.
TEST_F(DesktopTest, ExtensionFoldersWithoutALockGoOnceOlderThanAStart) {
    server.page("/", replace_all(up_page, "REPORT_SCRIPT", report_script));
    const fs::path temporary = make_parent(scratch.path() / "tmp");
    const fs::path old_empty = temporary / "kestrelvane-frames-old001";
    const fs::path old_pending = temporary / "kestrelvane-frames-old002";
    const fs::path fresh = temporary / "kestrelvane-frames-new001";
    for (const auto& folder : {old_empty, old_pending, fresh}) fs::create_directory(folder);
    std::ofstream(old_pending / "lock.new").put('\n');
    for (const auto& folder : {old_empty, old_pending})
        fs::last_write_time(folder, fs::file_time_type::clock::now() - 1h);

    DesktopProcess app = start_app(server.url("/?run=lockless"), scratch.path(),
                                   {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", temporary.string()}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(reports.wait_for({"up-lockless"}, 90s)) << app.err();
    EXPECT_FALSE(fs::exists(old_empty));
    EXPECT_FALSE(fs::exists(old_pending));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(folders_in(temporary).size(), 2u);
    close_window(app);
    EXPECT_EQ(folders_in(temporary), std::vector<fs::path>{fresh});
}

// A page whose web process ends comes back, loaded afresh: its new document registers a listener
// and hears an event through the shell's extension in the new web process, and its commands
// are answered.
TEST_F(DesktopTest, PageComesBackWhenItsWebProcessEnds) {
    server.counted_page("/", [](int load) {
        return replace_all(replace_all(reloaded_page, "REPORT_SCRIPT", report_script), "LOAD", std::to_string(load));
    });
    DesktopProcess app = start_app(server.url("/"), scratch.path());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(reports.wait_for({"up-1"}, 90s)) << reports.dump() << "\n" << app.err();
    ASSERT_GE(app.kill_web_processes(), 1u);

    ASSERT_TRUE(reports.wait_for({"up-2"}, 90s)) << reports.dump() << "\n" << app.out() << app.err();
    EXPECT_EQ(reports["up-2"], json::parse(R"({"tick":{"n":2,"from":"worker"},"echo":{"ok":{"load":2}}})"));
    EXPECT_NE(app.err().find("kestrelvane: window main: the page's web process ended (it crashed); loading " +
                             server.url("/") + " afresh"),
              std::string::npos)
        << app.err();
    EXPECT_NE(app.out().find("diagnostic webshell::windows: window main: the page's web process ended"),
              std::string::npos)
        << app.out();

    close_window(app);
}

// A page whose web process keeps ending is loaded afresh a few times only; then the window shows a
// message in its place, for good, also when the message's own web process ends.
TEST_F(DesktopTest, PageWhoseWebProcessKeepsEndingGivesWayToAMessage) {
    auto loads = std::make_shared<std::atomic<int>>(0);
    server.counted_page("/", [loads](int load) {
        loads->store(load);
        return replace_all(replace_all(reloaded_page, "REPORT_SCRIPT", report_script), "LOAD", std::to_string(load));
    });
    DesktopProcess app = start_app(server.url("/"), scratch.path());
    ASSERT_TRUE(app.started());
    // The first load and three fresh ones.
    for (int load = 1; load <= 4; ++load) {
        const std::string name = "up-" + std::to_string(load);
        ASSERT_TRUE(reports.wait_for({name}, 90s)) << reports.dump() << "\n" << app.out() << app.err();
        ASSERT_GE(app.kill_web_processes(), 1u);
    }
    const std::string given_up =
        "window main: the page's web process ended 4 times within 2 minutes; "
        "showing a message in place of the page";
    ASSERT_TRUE(wait_for_output(app, "diagnostic webshell::windows: " + given_up, 60s)) << app.out() << app.err();
    EXPECT_NE(app.err().find("kestrelvane: " + given_up), std::string::npos) << app.err();

    // The message's text is in the window, and the page's colour is gone.
    XDisplay display;
    ASSERT_TRUE(display.open());
    const auto window = display.find_window("Shell Test", 30s);
    ASSERT_TRUE(window);
    EXPECT_GE(display.wait_for_colour(*window, message_grey, message_grey, message_grey, 100, 30s), 100u);
    EXPECT_EQ(display.pixels_of_colour(*window, page_red, page_green, page_blue), 0u);

    // Nothing loads the page again.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(loads->load(), 4);
    EXPECT_EQ(reports["up-5"], "<no report>");

    // The message comes back whenever its own web process ends: the window, painted afresh as
    // when it is uncovered, shows the message and not an empty view.
    for (std::size_t ending = 1; ending <= 2; ++ending) {
        SCOPED_TRACE("ending " + std::to_string(ending));
        ASSERT_GE(app.kill_web_processes(), 1u);
        std::this_thread::sleep_for(2s);  // the window has seen its web process end
        std::size_t grey = 0;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (grey < 100 && std::chrono::steady_clock::now() < end) {
            display.expose(*window);
            std::this_thread::sleep_for(250ms);
            grey = display.pixels_of_colour(*window, message_grey, message_grey, message_grey);
        }
        EXPECT_GE(grey, 100u);
        EXPECT_EQ(occurrences(app.err(),
                              "kestrelvane: window main: the message's web process ended (it crashed); "
                              "showing the message again\n"),
                  ending)
            << app.err();
    }
    EXPECT_EQ(loads->load(), 4);

    display.request_close(*window);
    EXPECT_EQ(app.wait_exit(60s), 0) << app.err();
}

}  // namespace
