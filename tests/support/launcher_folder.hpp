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

// A configuration with these URLs, plain http allowed; `extra` goes in before the sections.
inline std::string launcher_config(std::string_view title, std::string_view launcher_url, std::string_view manifest_url,
                                   std::string_view data_url, std::string_view extra = "") {
    return "config_version = 1\n"
           "title = \"" +
           std::string(title) + "\"\nlauncher_url = \"" + std::string(launcher_url) + "\"\nmanifest_url = \"" +
           std::string(manifest_url) + "\"\ndata_url = \"" + std::string(data_url) + "\"\n" + std::string(extra) +
           "[calls]\ngame = \"game.exe\"\n[security]\nallow_http = true\n";
}

// A configuration whose page, manifest and data are on the loopback server.
inline std::string loopback_config(const LoopbackServer& server, std::string_view title, std::string_view extra = "") {
    return launcher_config(title, server.url("/index.html"), server.url("/manifest.toml"), server.url("/files/"),
                           extra);
}

}  // namespace kestrelvane::testing
