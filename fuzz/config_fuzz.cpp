// The configuration file over arbitrary bytes, through the whole load: read, typed mapping and
// the checks in their fixed order. It never crashes, and an accepted file has usable addresses
// and alias targets.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz/fuzz_support.hpp"
#include "launcher-core/config/config_load.hpp"

using namespace kestrelvane;

namespace {

// The configuration is read from a path; an in-memory file gives it one without disk traffic.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("kestrelvane_launcher.toml", MFD_CLOEXEC)) {
        if (fd_ < 0) std::abort();
    }
    ~MemoryFile() { ::close(fd_); }

    std::string hold(std::string_view bytes) const {
        if (::ftruncate(fd_, 0) != 0 ||
            ::pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        return "/proc/self/fd/" + std::to_string(fd_);
    }

private:
    int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile file;
    const std::string_view text = fuzzing::as_text(data, size);

    // The mapping alone, as the load uses it.
    if (const auto document = read_config_document(text); !document) (void)document.error().size();

    const auto config = load_config(file.hold(text));
    if (!config) {
        fuzzing::render(config.error());
        return 0;
    }
    const bool https_only = !config->security.allow_http;
    if (!validate_url_field(config->manifest_url, "manifest_url", https_only))
        fuzzing::broken("accepted manifest_url", config->manifest_url);
    if (!validate_url_field(config->data_url, "data_url", https_only))
        fuzzing::broken("accepted data_url", config->data_url);
    for (const auto& [alias, target] : config->calls)
        if (!validate_alias_target(alias, target)) fuzzing::broken("accepted alias target", target);
    if (config->window.width < 320 || config->window.height < 240)
        fuzzing::broken("window minimums", std::to_string(config->window.width));
    return 0;
}
