#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/loopback_server.hpp"
#include "support/scratch_folder.hpp"

namespace kestrelvane::testing {

// A launcher folder of its own under the temporary folder, holding a copy of the executable
// under `file_name`; `config` is where its configuration goes. Removed with everything in it when
// it goes away.
struct LauncherFolder {
    LauncherFolder(std::string_view prefix, const std::filesystem::path& executable,
                   std::string_view file_name = "kestrelvane_launcher")
        : scratch(prefix),
          dir(std::filesystem::canonical(scratch.path())),
          exe(dir / file_name),
          config(dir / "kestrelvane_launcher.toml") {
        std::filesystem::copy_file(executable, exe);
    }

    ScratchFolder scratch;
    std::filesystem::path dir;
    std::filesystem::path exe;
    std::filesystem::path config;
};

// A configuration whose page, manifest and data are on the loopback server, plain http allowed;
// `extra` goes in before the sections.
inline std::string loopback_config(const LoopbackServer& server, std::string_view title, std::string_view extra = "") {
    return "config_version = 1\n"
           "title = \"" +
           std::string(title) +
           "\"\n"
           "launcher_url = \"" +
           server.url("/index.html") +
           "\"\n"
           "manifest_url = \"" +
           server.url("/manifest.toml") +
           "\"\n"
           "data_url = \"" +
           server.url("/files/") + "\"\n" + std::string(extra) +
           "[calls]\ngame = \"game.exe\"\n[security]\nallow_http = true\n";
}

}  // namespace kestrelvane::testing
