#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// Xlib stays out of this header: its macros (None, Bool, Status) clash with other libraries.
struct _XDisplay;

namespace kestrelvane::testing {

// An X window id.
using XWindowId = unsigned long;

// A client of the test run's X server that finds windows by title, photographs and closes them.
class XDisplay {
public:
    XDisplay();  // the display named by DISPLAY
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    [[nodiscard]] bool open() const { return display_ != nullptr; }

    // The first window in the tree whose title is exactly `title`, once it appears within the time.
    std::optional<XWindowId> find_window(const std::string& title, std::chrono::milliseconds limit);

    // How many pixels of the mapped window show the colour; 0 when it is not shown.
    std::size_t pixels_of_colour(XWindowId window, unsigned red, unsigned green, unsigned blue);

    // Waits until at least `at_least` pixels show the colour; the count last seen.
    std::size_t wait_for_colour(XWindowId window, unsigned red, unsigned green, unsigned blue, std::size_t at_least,
                                std::chrono::milliseconds limit);

    // What the X server sends when another window stops covering this one: the program paints
    // the window afresh, from what it shows now.
    void expose(XWindowId window);

    // What a window manager sends when the user closes the window (WM_DELETE_WINDOW).
    void request_close(XWindowId window);

private:
    std::optional<XWindowId> find_below(XWindowId parent, const std::string& title);

    _XDisplay* display_;
};

}  // namespace kestrelvane::testing
