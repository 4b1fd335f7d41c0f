#pragma once

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace kestrelvane::testing {

// One build of the executable that the end-to-end tests start as a user would: the Linux one,
// or, where the build made it, the Windows one under Wine.
struct LauncherBuild {
    std::string name;
    std::filesystem::path executable;
    std::string file_name;            // its name in a launcher folder
    std::vector<std::string> runner;  // what starts it: the program, then arguments before its own

    [[nodiscard]] bool windows() const { return !runner.empty(); }

    // What starts `exe`, a copy of this build, with `args`: the program first, then its arguments.
    [[nodiscard]] std::vector<std::string> command(const std::filesystem::path& exe,
                                                   const std::vector<std::string>& args) const {
        std::vector<std::string> all = runner;
        all.push_back(exe.string());
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    // A path of the test's file system as the program writes it: under Wine, drive Z: is the root.
    [[nodiscard]] std::string path_text(const std::filesystem::path& path) const {
        if (!windows()) return path.string();
        std::string text = "Z:" + path.string();
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    }
    // The same in a debug text, where each backslash is doubled.
    [[nodiscard]] std::string debug_path_text(const std::filesystem::path& path) const {
        std::string text;
        for (const char c : path_text(path)) {
            if (c == '\\') text += '\\';
            text += c;
        }
        return text;
    }
};

// Test listings name a build by its name, not by its bytes.
inline void PrintTo(const LauncherBuild& build, std::ostream* out) { *out << build.name; }

inline std::vector<LauncherBuild> launcher_builds([[maybe_unused]] const std::filesystem::path& linux_executable) {
    std::vector<LauncherBuild> builds{{"linux", linux_executable, "kestrelvane_launcher", {}}};
#ifdef KESTRELVANE_WINDOWS_DIR
    builds.push_back({"windows",
                      std::filesystem::path(KESTRELVANE_WINDOWS_DIR) / "launcher-app/kestrelvane_launcher.exe",
                      "kestrelvane_launcher.exe",
                      {KESTRELVANE_WINE_RUN, KESTRELVANE_WINE_PREFIX}});
#endif
    return builds;
}

}  // namespace kestrelvane::testing
