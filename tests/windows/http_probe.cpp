// Drives the Windows HttpClient for a Linux test (tests/core/net/http_client_test.cpp), which serves
// the answers on the loopback and reads what this program saw on standard output:
//   http_probe [--get] [--refuse-head] [--stop-after N] [--throw-in-head|--throw-in-body] URL...
// One client serves every URL in turn. Per URL: "head STATUS [LENGTH]" lines (with the announced
// length, if any; --get tells only the status), "chunk HEX" per piece of the body, then
// "end completed", "end stopped" or "failure request|body TEXT".
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <io.h>

#include "launcher-core/net/http_client.hpp"

namespace {

using kestrelvane::HttpClient;
using kestrelvane::HttpFailure;
using kestrelvane::StreamEnd;

void line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

void report(const std::expected<StreamEnd, HttpFailure>& end) {
    if (end) {
        line(*end == StreamEnd::Completed ? "end completed" : "end stopped");
        return;
    }
    line(std::string("failure ") + (end.error().stage == HttpFailure::Stage::Body ? "body " : "request ") +
         end.error().text);
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    bool whole = false;
    bool accept_head = true;
    int stop_after = -1;
    bool throw_in_head = false;
    bool throw_in_body = false;
    std::vector<std::string> urls;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--get") {
            whole = true;
        } else if (arg == "--refuse-head") {
            accept_head = false;
        } else if (arg == "--throw-in-head") {
            throw_in_head = true;
        } else if (arg == "--throw-in-body") {
            throw_in_body = true;
        } else if (arg == "--stop-after" && i + 1 < argc) {
            stop_after = std::atoi(argv[++i]);
        } else {
            urls.emplace_back(arg);
        }
    }

    HttpClient client;
    for (const std::string& url : urls) {
        if (whole) {
            const auto response = client.get(url);
            if (response) {
                line("head " + std::to_string(response->status));
                line("chunk " + hex(response->body));
                line("end completed");
            } else {
                report(std::unexpected(response.error()));
            }
            continue;
        }
        int chunks = 0;
        report(client.get_streamed(
            url,
            [&](const kestrelvane::HttpHead& head) {
                line("head " + std::to_string(head.status) +
                     (head.content_length ? " " + std::to_string(*head.content_length) : ""));
                if (throw_in_head) throw std::bad_alloc();
                return accept_head;
            },
            [&](std::string_view chunk) {
                line("chunk " + hex(chunk));
                if (throw_in_body) throw std::bad_alloc();
                return stop_after < 0 || ++chunks < stop_after;
            }));
    }
    std::fflush(stdout);
    return 0;
}
