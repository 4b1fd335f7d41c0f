#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <sstream>
#include <string>

#include "support/file_contents.hpp"

namespace kestrelvane::testing {

// What /proc/<pid>/stat tells of a process.
struct ProcessStat {
    std::string name;  // as the kernel keeps it, at most 15 bytes
    char state = 0;    // R, S, Z, ...
    pid_t parent = 0;
};

// None once the process is gone.
inline std::optional<ProcessStat> process_stat(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // pid (name) state ppid ...; the name may hold spaces and parentheses.
    const auto name_start = stat.find('(');
    const auto name_end = stat.rfind(')');
    if (name_start == std::string::npos || name_end == std::string::npos || name_end < name_start) return std::nullopt;
    ProcessStat facts;
    facts.name = stat.substr(name_start + 1, name_end - name_start - 1);
    std::istringstream rest(stat.substr(name_end + 1));
    if (!(rest >> facts.state >> facts.parent)) return std::nullopt;
    return facts;
}

// The peak resident memory of a process in KiB (VmHWM of /proc/<pid>/status); 0 once it is gone.
inline std::size_t peak_memory_kib(pid_t pid) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
    return 0;
}

}  // namespace kestrelvane::testing
