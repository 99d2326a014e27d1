// The width of the terminal that a progress line is drawn on, kept up to date as it is resized.
#pragma once

namespace icv {

// The columns of the terminal on `fd`: measured at the first call and again after every
// SIGWINCH (whose handler only notes that the size changed). 80 when the terminal does not say.
unsigned terminal_columns(int fd);

} // namespace icv
