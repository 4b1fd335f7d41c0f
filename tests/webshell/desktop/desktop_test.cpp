// Desktop tests: the real window under the X server of the test run, a test page on loopback
// servers that drives the bridge and reports back, and the window closed the way a window
// manager closes it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

// Last: Xlib defines macros (None, Bool, Status) that clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

extern char** environ;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Painted by the test page; the screenshot looks for it.
constexpr unsigned page_red = 30, page_green = 144, page_blue = 255;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A folder of its own for one test, removed afterwards.
struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "webshell-desktop-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The test app as a child process, its output in files so that nothing it writes can block it.
class TestApp {
public:
    TestApp(const std::string& page, const fs::path& folder) : out_(folder / "stdout"), err_(folder / "stderr") {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            if (!std::string_view(*entry).starts_with("XDG_DATA_HOME="))
                environment.emplace_back(*entry);
        environment.push_back("XDG_DATA_HOME=" + (folder / "data").string());
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string program = WEBSHELL_TEST_APP;
        std::string argument = page;
        char* argv[] = {program.data(), argument.data(), nullptr};
        const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed)
            pid_ = -1;
    }
    ~TestApp() {
        if (pid_ > 0 && !exit_code_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    [[nodiscard]] bool started() const { return pid_ > 0; }

    // The exit code, once the app has exited normally within the time; none otherwise.
    std::optional<int> wait_exit(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!exit_code_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        return exit_code_;
    }

    [[nodiscard]] std::string out() const { return read_file(out_); }
    [[nodiscard]] std::string err() const { return read_file(err_); }

private:
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
    fs::path out_;
    fs::path err_;
};

// What the pages report, by name.
class Reports {
public:
    void add(const std::string& body) {
        const auto report = json::parse(body, nullptr, false);
        if (!report.is_object() || !report.contains("name"))
            return;
        std::lock_guard lock(mutex_);
        values_[report["name"].get<std::string>()] = report.value("value", json());
        changed_.notify_all();
    }

    // Waits until every name has reported; false when the time runs out first.
    bool wait_for(const std::vector<std::string>& names, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            for (const auto& name : names)
                if (!values_.contains(name))
                    return false;
            return true;
        });
    }

    json operator[](const std::string& name) {
        std::lock_guard lock(mutex_);
        return values_.contains(name) ? values_[name] : json("<no report>");
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, json> values_;
};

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
    void collect(Reports& reports) {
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

// The X server of the test run, as a client that finds, photographs and closes windows.
class XSession {
public:
    XSession() : display_(XOpenDisplay(nullptr)) {}
    ~XSession() {
        if (display_)
            XCloseDisplay(display_);
    }
    [[nodiscard]] bool open() const { return display_ != nullptr; }

    std::optional<Window> find_window(const std::string& title, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto found = find_below(DefaultRootWindow(display_), title))
                return found;
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    // How many pixels of the window show the colour.
    std::size_t pixels_of_colour(Window window, unsigned red, unsigned green, unsigned blue) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable)
            return 0;
        XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        std::size_t count = 0;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                if (((pixel & image->red_mask) >> 16) == red && ((pixel & image->green_mask) >> 8) == green &&
                    (pixel & image->blue_mask) == blue)
                    ++count;
            }
        XDestroyImage(image);
        return count;
    }

    // What a window manager sends when the user closes the window.
    void request_close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    std::optional<Window> find_below(Window parent, const std::string& title) {
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, parent, &root, &up, &children, &count))
            return std::nullopt;
        std::optional<Window> found;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) && name) {
                if (title == name)
                    found = children[i];
                XFree(name);
            }
            if (!found)
                found = find_below(children[i], title);
        }
        if (children)
            XFree(children);
        return found;
    }

    ::Display* display_;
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

    ScratchFolder scratch;
    Reports reports;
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

    TestApp app(server.url("/"), scratch.path);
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

    XSession display;
    ASSERT_TRUE(display.open());
    const auto window = display.find_window("Shell Test", 30s);
    ASSERT_TRUE(window);
    std::size_t painted = 0;
    for (int attempt = 0; attempt < 100 && painted < 10000; ++attempt) {
        painted = display.pixels_of_colour(*window, page_red, page_green, page_blue);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(painted, 10000u) << "the page's colour is missing from the window";

    display.request_close(*window);
    EXPECT_EQ(app.wait_exit(60s), 0) << app.err();

    const std::string out = app.out();
    EXPECT_EQ(out.find("forged-marker"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"from\""), std::string::npos) << "a refused frame's command ran: " << out;
    const std::string err = app.err();
    EXPECT_NE(err.find("dropped a command request from window main: invocation key mismatch"), std::string::npos)
        << err;
    const auto log = read_file(scratch.path / "data" / "com.kestrelvane.shelltest" / "logs" / "ShellTest.log");
    EXPECT_NE(log.find("[webview][info] page record marker-4711"), std::string::npos) << log;
    EXPECT_NE(out.find("[webview][info] page record marker-4711"), std::string::npos) << out;
}

TEST_F(DesktopTest, ExitRequestedByACommandEndsWithItsCode) {
    server.page("/exit.html", exit_page);
    TestApp app(server.url("/exit.html"), scratch.path);
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.wait_exit(90s), 7) << app.err();
    EXPECT_NE(app.out().find("command exit_with {\"code\":7}"), std::string::npos) << app.out();
}

}  // namespace
