#include "launcher-app/desktop_module.hpp"

#include <cstdlib>
#include <string>

#include "launcher-app/console_lines.hpp"

// Linux builds load the desktop module embedded in the executable; the Windows build has none.
#ifndef _WIN32

#include <cerrno>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include "launcher-core/os/io_error.hpp"

// The desktop module's image, placed in the executable by desktop_module.S.
extern "C" const unsigned char kestrelvane_desktop_module_start[];
extern "C" const unsigned char kestrelvane_desktop_module_end[];

namespace kestrelvane {

namespace {

[[noreturn]] void fail_loading(std::string_view what) {
    fail_startup("error while loading the desktop mode: " + std::string(what));
}

}  // namespace

void start_desktop() {
    // The image goes into an anonymous in-memory file that the dynamic loader can open; nothing
    // is written to disk, so there is no second file to keep beside the executable.
    const int fd = ::memfd_create("kestrelvane-desktop", MFD_CLOEXEC);
    if (fd < 0) fail_loading(IoError::from_os(errno).debug_text());
    const unsigned char* next = kestrelvane_desktop_module_start;
    while (next < kestrelvane_desktop_module_end) {
        const ssize_t written = ::write(fd, next, static_cast<std::size_t>(kestrelvane_desktop_module_end - next));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) fail_loading(IoError::from_os(errno).debug_text());
        next += written;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) fail_loading(::dlerror());
    ::close(fd);
    const auto entry = reinterpret_cast<void (*)()>(::dlsym(module, "kestrelvane_desktop_main"));
    if (entry == nullptr) fail_loading(::dlerror());
    entry();
    std::abort();  // the desktop entry ends the process itself
}

}  // namespace kestrelvane

#else

#include <algorithm>
#include <string_view>

#include <windows.h>

namespace kestrelvane {

namespace {

constexpr std::string_view no_desktop_message =
    "This build of Kestrelvane has no desktop mode. Start it with --headless-patch to bring the folder up to date.";

// ASCII, so that its UTF-16 form for the message box is its bytes widened one by one.
constexpr bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
static_assert(is_ascii(no_desktop_message));

}  // namespace

// This Windows build has no desktop mode: WebView2 can neither be built nor run here.
void start_desktop() {
    const std::wstring wide(no_desktop_message.begin(), no_desktop_message.end());
    ::MessageBoxW(nullptr, wide.c_str(), L"Kestrelvane", MB_OK | MB_ICONERROR);
    fail_startup(no_desktop_message);
}

}  // namespace kestrelvane

#endif
