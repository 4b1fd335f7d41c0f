#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "launcher-app/identity/version.h"
#include "webshell/context.hpp"

namespace kestrelvane {

// The application's identity. The executable's Windows resources (kestrelvane.rc) carry the same
// values, the version from the same header; a test keeps them in step.
inline constexpr std::string_view app_identifier = "com.kestrelvane.launcher";
inline constexpr std::string_view product_name = "Kestrelvane";
inline constexpr std::string_view company_name = "kestrelvane";  // the identifier's middle part
inline constexpr std::string_view version_text = KESTRELVANE_VERSION_TEXT;
inline constexpr std::string_view package_name = "kestrelvane-launcher";
inline constexpr std::string_view package_authors = "Kestrelvane developers <dev@kestrelvane.invalid>";
inline constexpr std::string_view package_description =
    "A Windows launcher and patcher built on the webshell webview shell.";

// The frontend address: the application's own pages resolve against it, and every page under it
// is local content.
inline constexpr std::string_view development_url = "https://localhost:3000/";
inline constexpr std::string_view frontend_location = "../frontend-contract";
inline constexpr std::array<std::string_view, 4> bundle_icons = {"icons/32x32.png", "icons/128x128.png",
                                                                 "icons/128x128@2x.png", "icons/icon.ico"};

// The shell's settings for this application: no window of its own (desktop start-up creates
// "main"), the global page API on, no content security policy. Error: why the development
// address did not parse.
[[nodiscard]] std::expected<webshell::ShellConfig, std::string> make_shell_config();

// Error: why the version text is no semantic version.
[[nodiscard]] std::expected<webshell::PackageIdentity, std::string> make_package_identity();

}  // namespace kestrelvane
