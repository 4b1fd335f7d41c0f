// The sample launcher page of examples/launcher-page, shown by the real executable under the
// test run's X server and driven with real pointer clicks, as a user drives it: a run cancelled
// during its download, a failed run, a retry that completes, Play, Quit. What the page saw comes
// back through its log records, which the launcher writes to its standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "support/desktop_process.hpp"
#include "support/file_contents.hpp"
#include "support/launcher_folder.hpp"
#include "support/loopback_server.hpp"
#include "support/manifest_builder.hpp"
#include "support/scratch_folder.hpp"
#include "support/x_display.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace kestrelvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto wait_limit = 30s;

// The flat colours of the page's buttons (launcher.css); a disabled button is paler.
struct Colour {
    unsigned red, green, blue;
};
constexpr Colour patch_button{46, 155, 106};
constexpr Colour play_button{217, 142, 43};
constexpr Colour cancel_button{120, 72, 84};
constexpr Colour quit_button{74, 85, 104};

// The pointer of the X server, moved and pressed through its test extension, so that the page
// receives the same events as from a mouse.
class Pointer {
public:
    Pointer() : display_(XOpenDisplay(nullptr)) {}
    ~Pointer() {
        if (display_) XCloseDisplay(display_);
    }
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    // Clicks the first button of the colour in the window, once one shows within the time.
    bool click_button(XWindowId window, Colour colour) {
        const auto deadline = std::chrono::steady_clock::now() + wait_limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto spot = find(window, colour)) {
                click(window, spot->first, spot->second);
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

private:
    // A point just inside the top edge of the first area of the colour, in window coordinates.
    std::optional<std::pair<int, int>> find(XWindowId window, Colour colour) {
        XWindowAttributes attributes;
        if (!display_ || !XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable)
            return std::nullopt;
        XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (!image) return std::nullopt;
        const auto matches = [&](int x, int y) {
            const unsigned long pixel = XGetPixel(image, x, y);
            return ((pixel & image->red_mask) >> 16) == colour.red &&
                   ((pixel & image->green_mask) >> 8) == colour.green && (pixel & image->blue_mask) == colour.blue;
        };
        std::optional<std::pair<int, int>> spot;
        for (int y = 0; y < image->height && !spot; ++y)
            for (int x = 0; x < image->width && !spot; ++x)
                if (matches(x, y)) {
                    int end = x;
                    while (end + 1 < image->width && matches(end + 1, y)) ++end;
                    spot = std::pair{(x + end) / 2, y + 6};
                }
        XDestroyImage(image);
        return spot;
    }

    void click(XWindowId window, int x, int y) {
        int root_x = 0, root_y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &root_x, &root_y, &child);
        XTestFakeMotionEvent(display_, -1, root_x, root_y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, 50);
        XTestFakeButtonEvent(display_, 1, False, 50);
        XFlush(display_);
    }

    Display* display_;
};

// Whether the colour has left the window within the time. The window shows a change of the
// page a moment after it, under load at times a second or more later.
bool colour_gone(XDisplay& display, XWindowId window, Colour colour) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (display.pixels_of_colour(window, colour.red, colour.green, colour.blue) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The sample page's three files, as a publisher's web server sends them.
void serve_sample_page(LoopbackServer& server) {
    const fs::path folder = fs::path(KESTRELVANE_SOURCE_DIR) / "examples" / "launcher-page";
    const std::pair<const char*, const char*> files[] = {
        {"index.html", "text/html"}, {"launcher.css", "text/css"}, {"launcher.js", "text/javascript"}};
    for (const auto& [name, type] : files)
        server.route(std::string("/") + name,
                     [body = read_file(folder / name), type](const httplib::Request&, httplib::Response& response) {
                         response.set_content(body, type);
                     });
}

class SamplePage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    }

    // Waits until the launcher's standard output holds the text; the output so far.
    static std::string wait_for_output(const DesktopProcess& app, const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + wait_limit;
        std::string out = app.out();
        while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            out = app.out();
        }
        return out;
    }

    ScratchFolder scratch_;
    LoopbackServer server_;
    LauncherFolder folder_{"kestrelvane-sample-page-", KESTRELVANE_LAUNCHER};
    Pointer pointer_;
};

TEST_F(SamplePage, CancelFailRetryCompleteThenPlayStartsTheClient) {
    write_file(folder_.config, loopback_config(server_, "Sample page"));
    // The client leaves a marker in the folder it runs in.
    write_file(folder_.dir / "game.exe", "#!/bin/sh\npwd > started.marker\n");
    fs::permissions(folder_.dir / "game.exe", fs::perms::owner_all);
    serve_sample_page(server_);
    const std::string big = patterned_bytes(400'000);
    server_.serve("/manifest.toml", manifest_toml({entry_for("data/big.pak", big), entry_for("readme.txt", "build 2\n"),
                                                   entry_for("game.exe", read_file(folder_.dir / "game.exe"))}));
    // The first run's download of big.pak stalls after its first bytes until the test lets it
    // go on; readme.txt is not served yet.
    std::promise<void> go_on;
    struct GoOnAtExit {
        std::promise<void>& promise;
        ~GoOnAtExit() {
            try {
                promise.set_value();
            } catch (const std::future_error&) {
            }
        }
    } go_on_at_exit{go_on};
    server_.route("/files/data/big.pak", [big, released = go_on.get_future().share()](const httplib::Request&,
                                                                                      httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [big, released](std::size_t offset, httplib::DataSink& sink) {
                if (offset > 0) released.wait_for(60s);
                if (offset >= big.size()) {
                    sink.done();
                    return true;
                }
                return sink.write(big.data() + offset, std::min<std::size_t>(16'384, big.size() - offset));
            });
    });

    const fs::path& home = scratch_.path();
    DesktopProcess app(folder_.exe, home,
                       {.args = {},
                        .environment = {{"XDG_DATA_HOME", (home / "data").string()},
                                        {"XDG_CACHE_HOME", (home / "cache").string()},
                                        {"XDG_CONFIG_HOME", (home / "config").string()}}});
    ASSERT_TRUE(app.started());
    XDisplay display;
    ASSERT_TRUE(display.open());
    const auto window = display.find_window("Sample page", wait_limit);
    ASSERT_TRUE(window) << app.err();

    // A run held in its download: Play is disabled, Quit refused, Cancel ends the run.
    ASSERT_TRUE(pointer_.click_button(*window, patch_button)) << app.out() << app.err();
    const auto requested = [&] {
        const auto requests = server_.requests();
        return std::find(requests.begin(), requests.end(), "/files/data/big.pak") != requests.end();
    };
    for (int i = 0; i < 300 && !requested(); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(requested()) << app.out();
    ASSERT_TRUE(pointer_.click_button(*window, quit_button)) << app.out();
    std::string out = wait_for_output(app, "quit refused: ");
    EXPECT_NE(out.find("quit refused: PATCH_IN_PROGRESS"), std::string::npos) << out;
    EXPECT_TRUE(colour_gone(display, *window, play_button)) << "Play stays enabled during a run";
    ASSERT_TRUE(pointer_.click_button(*window, cancel_button)) << app.out();
    wait_for_output(app, "cancel requested");
    // The run notices the request at its next chunk.
    go_on.set_value();
    out = wait_for_output(app, "patch failed: ");
    EXPECT_NE(out.find("patch failed: DOWNLOAD_CANCELLED "), std::string::npos) << out;

    server_.serve("/files/data/big.pak", big, 200, 16'384);
    ASSERT_TRUE(pointer_.click_button(*window, patch_button)) << app.out();
    out = wait_for_output(app, "patch failed: DOWNLOAD_FAILED ");
    EXPECT_NE(out.find("patch failed: DOWNLOAD_FAILED download failed for `readme.txt`"), std::string::npos) << out;

    server_.serve("/files/readme.txt", "build 2\n");
    ASSERT_TRUE(pointer_.click_button(*window, patch_button)) << app.out();
    out = wait_for_output(app, "patch completed: ");
    // Only the failed file was still missing; the run before had put big.pak in place.
    EXPECT_NE(out.find(R"(patch completed: {"status":"completed","checked_files":3,"files_to_patch":1,)"
                       R"("files_patched":1,"bytes_downloaded":8})"),
              std::string::npos)
        << out;
    EXPECT_EQ(read_file(folder_.dir / "data" / "big.pak"), big);
    EXPECT_EQ(read_file(folder_.dir / "readme.txt"), "build 2\n");

    ASSERT_TRUE(pointer_.click_button(*window, play_button)) << app.out();
    out = wait_for_output(app, "started game: pid ");
    EXPECT_NE(out.find("started game: pid "), std::string::npos) << out;
    const fs::path marker = folder_.dir / "started.marker";
    for (int i = 0; i < 300 && !fs::exists(marker); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(read_file(marker), folder_.dir.string() + "\n");

    ASSERT_TRUE(pointer_.click_button(*window, quit_button)) << app.out();
    EXPECT_EQ(app.wait_exit(wait_limit), 0) << app.out() << app.err();
}

}  // namespace
}  // namespace kestrelvane::testing
