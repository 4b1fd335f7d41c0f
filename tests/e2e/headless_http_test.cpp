// The real executables against loopback servers and proxies that answer as a hostile or careless
// one would: the Windows executable's client is the Linux one's, so it does what the Linux one
// does, request for request.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/file_contents.hpp"
#include "support/launcher_build.hpp"
#include "support/launcher_folder.hpp"
#include "support/logging_proxy.hpp"
#include "support/loopback_server.hpp"
#include "support/manifest_builder.hpp"
#include "support/proxy_variables.hpp"
#include "support/trusted_authority.hpp"

namespace kestrelvane::testing {
namespace {

namespace fs = std::filesystem;

// The first line of standard error (Wine may add lines of its own when the process ends), with
// the elapsed time that libcurl's texts quote left out.
std::string first_error_line(const std::string& err) {
    static const std::regex elapsed("after [0-9]+ ms");
    return std::regex_replace(err.substr(0, err.find('\n')), elapsed, "after N ms");
}

// Every build of the executable, each in a launcher folder of its own, run headless with one
// configuration and one environment at a time.
class EveryBuild {
public:
    EveryBuild() {
        for (const LauncherBuild& build : builds_)
            folders_.emplace_back("kv-e2e-http-", build.executable, build.file_name);
    }

    [[nodiscard]] const std::vector<LauncherBuild>& builds() const { return builds_; }
    [[nodiscard]] const LauncherFolder& folder(std::size_t build) const { return folders_[build]; }

    // A headless run of build `build` with its configuration's manifest at `manifest_url` and the
    // data on `server`, under `variables` (every other proxy variable unset); with the tests'
    // authority trusted when `trusted` is given.
    ChildOutcome run(std::size_t build, const LoopbackServer& server, const std::string& manifest_url,
                     const ProxyValues& variables = {}, const TrustedAuthority* trusted = nullptr) const {
        const LauncherFolder& folder = folders_[build];
        write_file(folder.config,
                   launcher_config("E2E", server.url("/index.html"), manifest_url, server.url("/files/")));
        fs::remove(folder.dir / "a.txt");
        const ProxyVariables set(variables);
        const std::vector<std::string> command =
            trusted != nullptr ? trusted->command(builds_[build], folder.exe, {"--headless-patch"})
                               : builds_[build].command(folder.exe, {"--headless-patch"});
        return run_child(command.front(), {command.begin() + 1, command.end()});
    }

private:
    std::vector<LauncherBuild> builds_ = launcher_builds(KESTRELVANE_LAUNCHER);
    std::deque<LauncherFolder> folders_;  // each stays where it is made
};

// The requests that `server` received from `before` on, as sent.
std::string requests_since(const LoopbackServer& server, std::size_t before) {
    std::string seen;
    const std::vector<std::string> requests = server.requests();
    for (std::size_t i = before; i < requests.size(); ++i) seen += ", server " + requests[i];
    return seen;
}

// A Location in any of the forms that a server may write is followed to the request that the
// Linux build makes of it, or refused as the Linux build refuses it, with the same message.
TEST(HeadlessHttp, EveryBuildFollowsALocationAsTheLinuxBuild) {
    const EveryBuild runs;
    if (runs.builds().size() < 2) GTEST_SKIP() << "no Windows build";
    LoopbackServer server;
    const std::string port = std::to_string(server.port());
    const std::string manifest = manifest_toml({entry_for("a.txt", "alpha\n")});
    // Paths as the server decodes them.
    for (const char* path : {"/m1.toml", "/x/m1.toml", "/é.toml", "/x"}) server.serve(path, manifest);
    server.serve("/files/a.txt", "alpha\n");
    LoggingProxy proxy;
    struct Row {
        std::string location;
        ProxyValues variables;
    };
    const std::vector<Row> rows{
        {"../../m1.toml", {}},
        {"/x%2Fm1.toml", {}},
        {"   /m1.toml   ", {}},
        {"/é.toml", {}},  // raw UTF-8
        // Through the proxy, which tells where it was sent and looks no name up, nor does a
        // client that has a proxy.
        {"http://127.0.0.1.:" + port + "/m1.toml", {{"http_proxy", proxy.address("http")}}},
        {"http://u1:p1@127.0.0.1:0/x", {}},
        {"", {}},
    };
    for (const Row& row : rows) {
        server.redirect("/r", row.location);
        std::string linux_run;
        for (std::size_t build = 0; build < runs.builds().size(); ++build) {
            const std::size_t before = server.requests().size();
            const std::size_t proxied_before = proxy.requests().size();
            const ChildOutcome outcome = runs.run(build, server, server.url("/r"), row.variables);
            std::string seen = "exit " + std::to_string(outcome.exit_code) + ", " + first_error_line(outcome.err) +
                               requests_since(server, before);
            const std::vector<ProxiedRequest> proxied = proxy.requests();
            for (std::size_t i = proxied_before; i < proxied.size(); ++i)
                seen += ", proxy " + proxied[i].method + " " + proxied[i].destination;
            if (build == 0)
                linux_run = seen;
            else
                EXPECT_EQ(seen, linux_run) << runs.builds()[build].name << ": Location \"" << row.location << "\"";
        }
    }
}

// A proxy that answers a CONNECT with 407 and keeps the connection open for another try ends the
// run: no build waits for it.
TEST(HeadlessHttp, HttpsThroughAProxyThatWantsCredentialsEndsTheRun) {
    const EveryBuild runs;
    const LoopbackServer tls_server(LoopbackServer::Tls::SelfSigned);  // never reached
    LoggingProxy proxy;
    proxy.require_credentials("Basic cHU6cHA=");  // pu:pp
    std::string linux_run;
    for (std::size_t build = 0; build < runs.builds().size(); ++build) {
        const std::size_t before = proxy.requests().size();
        const ChildOutcome outcome = runs.run(build, tls_server, tls_server.url("/manifest.toml"),
                                              {{"https_proxy", proxy.address("http")}});
        const std::string seen = "exit " + std::to_string(outcome.exit_code) + ", " + first_error_line(outcome.err) +
                                 ", proxy " + std::to_string(proxy.requests().size() - before);
        if (build == 0) {
            EXPECT_TRUE(seen.starts_with("exit 1, PATCH_ERR: manifest download failed: ")) << seen;
            linux_run = seen;
        } else {
            EXPECT_EQ(seen, linux_run) << runs.builds()[build].name;
        }
    }
}

// Certificates are checked against the system's authorities: a server whose authority the
// system trusts passes, though that authority, as a private one often does, offers no way to
// ask whether a certificate was revoked; a server that no authority vouches for fails.
TEST(HeadlessHttp, EveryBuildTrustsTheSystemsAuthoritiesAndNoOther) {
    const EveryBuild runs;
    const TrustedAuthority trusted(runs.builds());
    LoopbackServer trusted_server(LoopbackServer::Tls::TestAuthority);
    LoopbackServer untrusted_server(LoopbackServer::Tls::SelfSigned);
    const std::string manifest = manifest_toml({entry_for("a.txt", "alpha\n")});
    for (LoopbackServer* server : {&trusted_server, &untrusted_server}) {
        server->serve("/manifest.toml", manifest);
        server->serve("/files/a.txt", "alpha\n");
    }
    for (std::size_t build = 0; build < runs.builds().size(); ++build) {
        const std::string& name = runs.builds()[build].name;
        const ChildOutcome passed = runs.run(build, trusted_server, trusted_server.url("/manifest.toml"), {}, &trusted);
        EXPECT_EQ(passed.exit_code, 0) << name << ": " << passed.err;
        EXPECT_EQ(read_file(runs.folder(build).dir / "a.txt"), "alpha\n") << name;

        const ChildOutcome failed = runs.run(build, untrusted_server, untrusted_server.url("/manifest.toml"), {},
                                             &trusted);
        EXPECT_EQ(failed.exit_code, 1) << name;
        EXPECT_TRUE(failed.err.starts_with("PATCH_ERR: manifest download failed: ")) << name << ": " << failed.err;
        EXPECT_EQ(untrusted_server.requests(), std::vector<std::string>{}) << name;
    }
}

// A 407 from the server inside the tunnel is the server's answer, not the proxy's: the proxy's
// credentials go to the proxy alone, and the URL's credentials to the server alone, never in the
// CONNECT.
TEST(HeadlessHttp, EachPartysCredentialsReachThatPartyAlone) {
    const EveryBuild runs;
    const TrustedAuthority trusted(runs.builds());
    LoopbackServer server(LoopbackServer::Tls::TestAuthority);
    std::vector<std::string> seen_by_server;  // each request's credentials, both kinds
    server.route("/manifest.toml", [&](const httplib::Request& request, httplib::Response& response) {
        seen_by_server.push_back("Authorization: " + request.get_header_value("Authorization") +
                                 ", Proxy-Authorization: " + request.get_header_value("Proxy-Authorization"));
        response.status = 407;
        response.set_header("Proxy-Authenticate", "Basic realm=\"server\"");
    });
    LoggingProxy proxy;
    proxy.require_credentials("Basic cHU6cHA=");  // pu:pp
    const ProxyValues variables{{"https_proxy", "http://pu:pp@" + proxy.address()}};
    const std::string manifest_url = "https://u1:p1@127.0.0.1:" + std::to_string(server.port()) + "/manifest.toml";
    std::string linux_error;
    for (std::size_t build = 0; build < runs.builds().size(); ++build) {
        const std::string& name = runs.builds()[build].name;
        seen_by_server.clear();
        const std::size_t before = proxy.requests().size();

        const ChildOutcome outcome = runs.run(build, server, manifest_url, variables, &trusted);

        // The answer's body is no manifest.
        EXPECT_EQ(outcome.exit_code, 1) << name;
        if (build == 0) linux_error = first_error_line(outcome.err);
        EXPECT_EQ(first_error_line(outcome.err), linux_error) << name;
        EXPECT_EQ(seen_by_server, std::vector<std::string>{"Authorization: Basic dTE6cDE=, Proxy-Authorization: "})
            << name;  // u1:p1
        const std::vector<ProxiedRequest> requests = proxy.requests();
        ASSERT_EQ(requests.size() - before, 1u) << name;
        EXPECT_EQ(requests.back().method, "CONNECT") << name;
        EXPECT_EQ(requests.back().authorization, "Basic cHU6cHA=") << name;
        EXPECT_EQ(requests.back().server_authorization, std::nullopt) << name;
    }
}

// One verifier decides on every build, for servers and proxies alike: the URL's credentials
// reach no server whose certificate is refused, whichever way the request goes to it; no CONNECT
// and no proxy credentials reach an https proxy whose certificate is refused; an https proxy is
// matched against its own name; an address is named by an IP address entry alone; no
// certificate passes with a SHA-1 signature or an RSA key of 1024 bits.
TEST(HeadlessHttp, EveryBuildJudgesCertificatesAsTheLinuxBuild) {
    const EveryBuild runs;
    const TrustedAuthority trusted(runs.builds());
    enum class Route : std::uint8_t { Direct, Redirect, HttpProxy, HttpsProxy };
    enum class Refused : std::uint8_t { Nobody, Server, Proxy };  // nothing reaches a refused one
    struct Row {
        std::string name;
        Tls server;  // Off: plain http
        Route route;
        Tls proxy;  // the https proxy's certificate
        std::string proxy_named;
        Refused refused;
    };
    const std::string proxy_address = "127.0.0.2";
    const std::vector<Row> rows{
        {"unknown issuer", Tls::UnknownIssuer, Route::Direct, Tls::Off, "", Refused::Server},
        {"unknown issuer, redirect", Tls::UnknownIssuer, Route::Redirect, Tls::Off, "", Refused::Server},
        {"unknown issuer, http proxy", Tls::UnknownIssuer, Route::HttpProxy, Tls::Off, "", Refused::Server},
        {"unknown issuer, https proxy", Tls::UnknownIssuer, Route::HttpsProxy, Tls::TestAuthority, proxy_address,
         Refused::Server},
        {"trusted, https proxy", Tls::TestAuthority, Route::HttpsProxy, Tls::TestAuthority, proxy_address,
         Refused::Nobody},
        {"self-signed https proxy", Tls::TestAuthority, Route::HttpsProxy, Tls::SelfSigned, proxy_address,
         Refused::Proxy},
        {"unknown issuer's https proxy", Tls::TestAuthority, Route::HttpsProxy, Tls::UnknownIssuer, proxy_address,
         Refused::Proxy},
        {"plain http, https proxy named", Tls::Off, Route::HttpsProxy, Tls::TestAuthority, proxy_address,
         Refused::Nobody},
        {"plain http, https proxy named as the server", Tls::Off, Route::HttpsProxy, Tls::TestAuthority, "127.0.0.1",
         Refused::Proxy},
        {"DNS name only", Tls::DnsNameOnly, Route::Direct, Tls::Off, "", Refused::Server},
        {"wildcard name", Tls::WildcardName, Route::Direct, Tls::Off, "", Refused::Server},
        {"SHA-1 signature", Tls::Sha1Signature, Route::Direct, Tls::Off, "", Refused::Server},
        {"RSA-1024 key", Tls::Rsa1024Key, Route::Direct, Tls::Off, "", Refused::Server},
        {"IP address only", Tls::IpAddressOnly, Route::Direct, Tls::Off, "", Refused::Nobody},
    };
    const std::string manifest = manifest_toml({entry_for("a.txt", "alpha\n")});
    for (const Row& row : rows) {
        LoopbackServer server(row.server);
        server.serve("/manifest.toml", manifest);
        server.serve("/files/a.txt", "alpha\n");
        const std::string scheme = row.server == Tls::Off ? "http" : "https";
        const std::string manifest_url = scheme + "://user:SECRET@127.0.0.1:" + std::to_string(server.port()) +
                                         "/manifest.toml";
        LoopbackServer redirector;
        redirector.redirect("/r", manifest_url);
        const LoggingProxy plain_proxy;
        const LoggingProxy tls_proxy(row.proxy, row.proxy_named);
        const LoggingProxy& proxy = row.route == Route::HttpsProxy ? tls_proxy : plain_proxy;
        ProxyValues variables;
        if (row.route == Route::HttpProxy) variables[scheme + "_proxy"] = "http://pu:pp@" + proxy.address();
        if (row.route == Route::HttpsProxy) variables[scheme + "_proxy"] = "https://pu:pp@" + proxy.address();
        std::string linux_run;
        for (std::size_t build = 0; build < runs.builds().size(); ++build) {
            const std::string& name = runs.builds()[build].name;
            const std::size_t before = server.requests().size();
            const std::size_t proxied_before = proxy.requests().size();
            const ChildOutcome outcome = runs.run(
                build, server, row.route == Route::Redirect ? redirector.url("/r") : manifest_url, variables, &trusted);
            std::string seen = "exit " + std::to_string(outcome.exit_code) + ", " + first_error_line(outcome.err) +
                               requests_since(server, before);
            const std::vector<ProxiedRequest> proxied = proxy.requests();
            for (std::size_t i = proxied_before; i < proxied.size(); ++i)
                seen += ", proxy " + proxied[i].method + " " + proxied[i].destination + " " +
                        proxied[i].authorization.value_or("-") + " " + proxied[i].server_authorization.value_or("-");
            if (row.refused == Refused::Server) {
                EXPECT_EQ(requests_since(server, before), "") << name << ": " << row.name;
            }
            if (row.refused == Refused::Proxy) {
                EXPECT_EQ(proxied.size(), proxied_before) << name << ": " << row.name;
            }
            if (build == 0) {
                EXPECT_EQ(outcome.exit_code, row.refused == Refused::Nobody ? 0 : 1) << row.name << ": " << seen;
                linux_run = seen;
            } else {
                EXPECT_EQ(seen, linux_run) << name << ": " << row.name;
            }
        }
    }
}

}  // namespace
}  // namespace kestrelvane::testing
