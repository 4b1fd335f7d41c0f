#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/file_contents.hpp"
#include "support/launcher_build.hpp"
#include "support/loopback_server.hpp"
#include "support/scratch_folder.hpp"

namespace kestrelvane::testing {

// The tests' certificate authority (test_authority_pem) trusted by the programs that a test
// starts through command(), for the guard's lifetime, and by nothing else: the machine's own
// trust is left as it is. The Linux build reads the system's bundle: it runs in a mount namespace
// of its own, where a copy of that bundle with the authority added lies over it. The Windows
// build reads the system's store: the authority is in the Wine prefix's root store meanwhile.
class TrustedAuthority {
public:
    explicit TrustedAuthority(const std::vector<LauncherBuild>& builds) : builds_(builds) {
        const std::string pem = test_authority_pem();
        authority_ = scratch_.write("authority.pem", pem);
        bundle_ = scratch_.write("bundle.pem", read_file(system_bundle) + "\n" + pem);
        store("add");
    }
    ~TrustedAuthority() {
        try {
            store("remove");
        } catch (...) {
            // The authority of a finished test signs nothing that another test serves.
        }
    }
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

    // What starts `exe`, a copy of `build`, with `args`, trusting the authority.
    [[nodiscard]] std::vector<std::string> command(const LauncherBuild& build, const std::filesystem::path& exe,
                                                   const std::vector<std::string>& args) const {
        std::vector<std::string> own = build.command(exe, args);
        if (build.windows()) return own;
        std::vector<std::string> all{"/usr/bin/unshare",
                                     "--mount",
                                     "/bin/sh",
                                     "-c",
                                     "mount --bind \"$0\" " + std::string(system_bundle) + " && exec \"$@\"",
                                     bundle_.string()};
        all.insert(all.end(), own.begin(), own.end());
        return all;
    }

private:
    static constexpr const char* system_bundle = "/etc/ssl/certs/ca-certificates.crt";

    void store([[maybe_unused]] const std::string& verb) const {
#ifdef KESTRELVANE_WINDOWS_DIR
        for (const LauncherBuild& build : builds_) {
            if (!build.windows()) continue;
            std::vector<std::string> args(build.runner.begin() + 1, build.runner.end());
            args.insert(args.end(),
                        {KESTRELVANE_WINDOWS_DIR "/tests/windows/trust_store.exe", verb, build.path_text(authority_)});
            const ChildOutcome outcome = run_child(build.runner.front(), args);
            if (outcome.exit_code != 0) throw std::runtime_error("trust_store " + verb + ": " + outcome.err);
        }
#endif
    }

    std::vector<LauncherBuild> builds_;
    ScratchFolder scratch_{"kv-authority-"};
    std::filesystem::path authority_;
    std::filesystem::path bundle_;
};

}  // namespace kestrelvane::testing
