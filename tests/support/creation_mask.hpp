#pragma once

#include <sys/stat.h>

namespace kestrelvane::testing {

// The file-mode creation mask for the guard's lifetime; a child started meanwhile inherits it.
class CreationMask {
public:
    explicit CreationMask(mode_t mask) : old_(::umask(mask)) {}
    ~CreationMask() { ::umask(old_); }
    CreationMask(const CreationMask&) = delete;
    CreationMask& operator=(const CreationMask&) = delete;

private:
    mode_t old_;
};

}  // namespace kestrelvane::testing
