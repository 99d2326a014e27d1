// What the process knows about the transliteration library.
//
// A library that is not there is remembered as missing for the life of the process (more
// exactly, of this copy of the module): later opens go without it and make no system call for
// it. So a library installed at the configured path while a process runs is used only by
// processes started (or copies of the module loaded) after that. A library that is there but
// fails to load (memory running short inside the loader, say) is tried again by the next open.
//
// A successful load is shared: the first conversion to need it calls dlopen, the others count
// themselves in, and the last one to close calls dlclose. Each open conversion still holds a
// reference, as with one dlopen per open, but only the loader's lock-free count is touched
// while some conversion holds it. Once none does, the library is unloaded and the next open
// loads the file again, so a library replaced on disk is picked up then.
#include "generic_iconv/translit_library.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

namespace {

struct SharedLoad {
    std::atomic<bool> missing{false}; // not there: never tried again
    std::atomic<uint32_t> users{0};   // conversions that hold the load below
    std::atomic<void *> handle{nullptr};
    std::atomic<translit_fn_t> fn{nullptr};
    // Held while the library is being loaded or unloaded, the only times that handle and fn
    // change; they are read only by holders of a reference.
    std::atomic<bool> busy{false};

    void lock() {
        while (busy.exchange(true, std::memory_order_acquire))
            while (busy.load(std::memory_order_relaxed))
                sched_yield();
    }
    void unlock() { busy.store(false, std::memory_order_release); }
};

SharedLoad library;

// Counts one more holder if some conversion holds the library already.
bool join(void **handle, translit_fn_t *fn) {
    uint32_t n = library.users.load(std::memory_order_relaxed);
    while (n > 0) {
        if (library.users.compare_exchange_weak(n, n + 1, std::memory_order_acquire,
                                                std::memory_order_relaxed)) {
            *handle = library.handle.load(std::memory_order_relaxed);
            *fn = library.fn.load(std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

} // namespace

void translit_library_acquire(void **handle, translit_fn_t *fn) {
    *handle = nullptr;
    *fn = nullptr;
    if (library.missing.load(std::memory_order_acquire) || join(handle, fn)) return;

    const int saved_errno = errno;
    library.lock();
    if (!library.missing.load(std::memory_order_relaxed) && !join(handle, fn)) {
        char path[TRANSLIT_PATH_MAX];
        const bool named = translit_library_path(path);
        void *h = named ? dlopen(path, RTLD_LAZY) : nullptr;
        if (h == nullptr) {
            if (!named || (access(path, F_OK) != 0 && (errno == ENOENT || errno == ENOTDIR)))
                library.missing.store(true, std::memory_order_release);
        } else {
            // A library without the symbol stays loaded all the same, with no function.
            const translit_fn_t f = reinterpret_cast<translit_fn_t>(dlsym(h, "transliterate"));
            library.handle.store(h, std::memory_order_relaxed);
            library.fn.store(f, std::memory_order_relaxed);
            library.users.store(1, std::memory_order_release);
            *handle = h;
            *fn = f;
        }
    }
    library.unlock();
    errno = saved_errno;
}

void translit_library_release() {
    uint32_t n = library.users.load(std::memory_order_relaxed);
    while (n > 1)
        if (library.users.compare_exchange_weak(n, n - 1, std::memory_order_release,
                                                std::memory_order_relaxed))
            return;

    // Perhaps the last holder: unload under the lock, so that no open loads it meanwhile.
    const int saved_errno = errno;
    library.lock();
    if (library.users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        dlclose(library.handle.load(std::memory_order_relaxed));
        library.handle.store(nullptr, std::memory_order_relaxed);
        library.fn.store(nullptr, std::memory_order_relaxed);
    }
    library.unlock();
    errno = saved_errno;
}
