/*
 * Talks to the test run's X server through Xlib. It finds a window by title with a depth-first
 * walk of the window tree, repeated every 100 ms until the time limit. It counts the pixels of one
 * colour in a snapshot of a mapped window, and sends the window Expose and WM_DELETE_WINDOW
 * requests. Every public method first checks that the display opened and, if it did not, returns
 * empty, 0 or nothing.
 */
#include "support/x_display.hpp"

#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kestrelvane::testing {

using namespace std::chrono_literals;

namespace {

// Windows come and go while the tree is walked for ours (the web engine makes short-lived ones
// at start-up); Xlib's default handler would end the test process on the BadWindow.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Xlib's error handler is global to the process, so every Xlib call in the test process ignores
// errors from here on, not only this display's calls.
XDisplay::XDisplay() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(&ignore_x_error); }

XDisplay::~XDisplay() {
    if (display_) XCloseDisplay(display_);
}

// The tree is searched at least once even when `limit` is zero, and then again every 100 ms until
// the deadline passes.
std::optional<XWindowId> XDisplay::find_window(const std::string& title, std::chrono::milliseconds limit) {
    if (!display_) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto found = find_below(DefaultRootWindow(display_), title)) return found;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(100ms);
    }
}

std::optional<XWindowId> XDisplay::find_below(XWindowId parent, const std::string& title) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // A window that has already gone makes XQueryTree fail, and that branch then contributes no
    // match.
    if (!XQueryTree(display_, parent, &root, &up, &children, &count)) return std::nullopt;
    std::optional<XWindowId> found;
    // Pre-order: each child's own title is checked before its subtree, and the loop stops at the
    // first match.
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display_, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
        if (!found) found = find_below(children[i], title);
    }
    if (children) XFree(children);
    return found;
}

std::size_t XDisplay::pixels_of_colour(XWindowId window, unsigned red, unsigned green, unsigned blue) {
    XWindowAttributes attributes;
    // A window that is unmapped or hidden has no contents to read, so it counts as no pixels
    // rather than being passed to XGetImage.
    if (!display_ || !XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable)
        return 0;
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return 0;
    std::size_t count = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Reads the pixel as 0xRRGGBB: 0x00FF8000 gives red 255, green 128 and blue 0.
            if (((pixel & image->red_mask) >> 16) == red && ((pixel & image->green_mask) >> 8) == green &&
                (pixel & image->blue_mask) == blue)
                ++count;
        }
    XDestroyImage(image);
    return count;
}

std::size_t XDisplay::wait_for_colour(XWindowId window, unsigned red, unsigned green, unsigned blue,
                                      std::size_t at_least, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::size_t count = pixels_of_colour(window, red, green, blue);
        // On timeout the last count is still returned, so the caller can report how close the
        // window came.
        if (count >= at_least || std::chrono::steady_clock::now() >= deadline) return count;
        std::this_thread::sleep_for(100ms);
    }
}

void XDisplay::expose(XWindowId window) {
    if (!display_) return;
    // A width and height of 0 mean the whole window, and True asks the server to generate Expose
    // events for it.
    XClearArea(display_, window, 0, 0, 0, 0, True);
    XFlush(display_);
}

void XDisplay::request_close(XWindowId window) {
    if (!display_) return;
    // Zero-filled, so the unused fields of the client message go out as zero.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // Sent straight to the window with no event mask, so only the window's owner receives it.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

}  // namespace kestrelvane::testing
