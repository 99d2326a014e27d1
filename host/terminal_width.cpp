#include "host/terminal_width.h"

#include <signal.h>
#include <sys/ioctl.h>

#include <atomic>

namespace icv {

namespace {

constexpr unsigned DEFAULT_COLUMNS = 80;

// Set by the handler, which may do nothing else (it runs between any two instructions of any
// thread); a lock-free atomic is async-signal-safe.
std::atomic<bool> resized{true};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void note_resize(int) {
    resized.store(true, std::memory_order_relaxed);
}

unsigned measure(int fd) {
    struct winsize size = {};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return DEFAULT_COLUMNS;
    return size.ws_col;
}

} // namespace

unsigned terminal_columns(int fd) {
    static unsigned columns = [] {
        struct sigaction action = {};
        action.sa_handler = note_resize;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART; // reads and writes go on where the signal met them
        sigaction(SIGWINCH, &action, nullptr);
        return DEFAULT_COLUMNS;
    }();
    if (resized.exchange(false, std::memory_order_relaxed)) columns = measure(fd);
    return columns;
}

} // namespace icv
