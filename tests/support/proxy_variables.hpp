#pragma once

#include <array>
#include <cstdlib>
#include <map>
#include <string>

namespace kestrelvane::testing {

using ProxyValues = std::map<std::string, std::string>;

// Sets the proxy variables of this process (and of the programs it starts) for the guard's
// lifetime, with every other one unset, so that the machine's own settings stay out of a test.
class ProxyVariables {
public:
    explicit ProxyVariables(const ProxyValues& values) {
        for (const char* name : names) {
            if (const char* old = std::getenv(name)) saved_[name] = old;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ProxyVariables() {
        for (const char* name : names) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    ProxyVariables(const ProxyVariables&) = delete;
    ProxyVariables& operator=(const ProxyVariables&) = delete;

private:
    static constexpr std::array names{"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                      "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    ProxyValues saved_;
};

// "name=value " for each variable, to say in a failure which row it was.
inline std::string describe_variables(const ProxyValues& values) {
    std::string text;
    for (const auto& [name, value] : values) text += name + "=" + value + " ";
    return text;
}

}  // namespace kestrelvane::testing
