#pragma once

#include <expected>
#include <utility>

// KV_TRY(expr): evaluates a std::expected; on an error returns it from the enclosing function,
// otherwise yields the value (nothing for std::expected<void, E>). Keeps a sequence of fallible
// steps reading straight down the page.
#define KV_TRY(expr)                                                                    \
    ({                                                                                  \
        auto&& kv_try_result_ = (expr);                                                 \
        if (!kv_try_result_) return std::unexpected(std::move(kv_try_result_).error()); \
        *std::move(kv_try_result_);                                                     \
    })
