// The engine's contract assertions. Unlike assert(), they stay on in every build type: a breach
// prints the expression, source file, line and function, then aborts.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void icv_assert_fail(const char *expr, const char *file, unsigned line,
                                         const char *func) {
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, func, expr);
    std::abort();
}

#define ICV_ASSERT(expr)                                                                           \
    (static_cast<bool>(expr) ? static_cast<void>(0)                                                \
                             : icv_assert_fail(#expr, __FILE__, __LINE__, __func__))
