#include "host/temp_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace icv {

namespace {

// The signals whose default action ends the process, SIGKILL and SIGSTOP aside, which cannot be
// caught; the real-time signals are added at run time.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

std::vector<int> all_ending_signals() {
    std::vector<int> sigs(std::begin(ENDING_SIGNALS), std::end(ENDING_SIGNALS));
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        sigs.push_back(s);
    return sigs;
}

// A copy of the name, so that the handler reads nothing that the program may be changing.
char guarded_name[NAME_MAX + 1];
int guarded_dir = -1;
volatile sig_atomic_t guarding = 0;

struct Saved {
    int sig;
    struct sigaction action;
};
std::vector<Saved> saved_actions;

extern "C" void remove_and_end(int sig) {
    if (guarding) unlinkat(guarded_dir, guarded_name, 0);
    // SA_RESETHAND has put back the default action, and SA_NODEFER lets it act at once.
    raise(sig);
}

sigset_t ending_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : all_ending_signals())
        sigaddset(&set, s);
    return set;
}

} // namespace

void guard_temp_file(int dir, const char *name) {
    unguard_temp_file();
    size_t len = std::strlen(name);
    if (len >= sizeof guarded_name) return; // no file could have that name
    std::memcpy(guarded_name, name, len + 1);
    guarded_dir = dir;
    guarding = 1;
    struct sigaction action {};
    action.sa_handler = remove_and_end;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int s : all_ending_signals()) {
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        if (sigaction(s, &action, nullptr) == 0) saved_actions.push_back({s, old});
    }
}

void unguard_temp_file() {
    for (const Saved &saved : saved_actions)
        sigaction(saved.sig, &saved.action, nullptr);
    saved_actions.clear();
    guarding = 0;
}

SignalHold::SignalHold() {
    sigset_t set = ending_set();
    sigprocmask(SIG_BLOCK, &set, &saved_);
}

SignalHold::~SignalHold() {
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

} // namespace icv
