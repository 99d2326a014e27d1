// The exit statuses of icvconv, as --help and the manual page list them.
#pragma once

namespace icv {

constexpr int EXIT_OK = 0;
// Illegal input or input that ends inside a character, without a policy for it; or writing the
// output failed.
constexpr int EXIT_BAD_INPUT = 1;
// Bad usage, an input that cannot be read, an output that cannot be created or replaced, a
// module that cannot be found or loaded.
constexpr int EXIT_TROUBLE = 2;
// Everything was converted, but some characters have no counterpart in the target.
constexpr int EXIT_NOT_IDENTICAL = 3;

// The status of a run that met both causes: trouble first, then bad input, then characters that
// were not identical.
constexpr int worse_status(int a, int b) {
    auto rank = [](int s) {
        return s == EXIT_TROUBLE ? 3 : s == EXIT_BAD_INPUT ? 2 : s == EXIT_NOT_IDENTICAL ? 1 : 0;
    };
    return rank(a) >= rank(b) ? a : b;
}

} // namespace icv
