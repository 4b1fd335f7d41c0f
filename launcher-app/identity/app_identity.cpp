/*
 * Turns the identity constants into the shell's settings and package identity. The only checks are
 * that the development address parses as an absolute URI and that the version text is a semantic
 * version; each failure becomes a text that quotes the value and gives the parser's reason.
 */
#include "launcher-app/identity/app_identity.hpp"

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "launcher-app/identity/semantic_version.hpp"

namespace kestrelvane {

std::expected<webshell::ShellConfig, std::string> make_shell_config() {
    webshell::ShellConfig config;
    config.product_name = std::string(product_name);
    config.version = std::string(version_text);
    config.identifier = std::string(app_identifier);

    // parse_absolute_uri gives a view into development_url; url(*development) below makes an
    // owning copy for the config.
    auto development = boost::urls::parse_absolute_uri(development_url);
    if (!development)
        return std::unexpected(fmt::format("UrlParse({:?}): {}", development_url, development.error().message()));
    config.build.development_url = boost::urls::url(*development);
    config.build.frontend_location = std::filesystem::path(frontend_location);

    config.app.with_global_page_api = true;
    config.bundle.icons.assign(bundle_icons.begin(), bundle_icons.end());
    return config;
}

std::expected<webshell::PackageIdentity, std::string> make_package_identity() {
    auto version = parse_semantic_version(version_text);
    // The {:?} format quotes and escapes the text, so an empty or odd version is still visible in
    // the message.
    if (!version) return std::unexpected(fmt::format("SemanticVersion({:?}): {}", version_text, version.error()));
    return webshell::PackageIdentity{std::string(product_name), std::move(*version), package_authors,
                                     package_description, package_name};
}

}  // namespace kestrelvane
