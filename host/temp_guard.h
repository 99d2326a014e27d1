// Temporary files that a signal must not leave behind.
#pragma once

#include <signal.h>

namespace icv {

// While a file is guarded, every signal that would end the process and that can be caught
// removes the file before the process ends as the signal says. Signals that the caller had
// ignored stay ignored. One file at a time: `name` in the directory `dir` (a descriptor that
// stays open while the guard lasts).
void guard_temp_file(int dir, const char *name);
// Ends the guard; the file stays where it is.
void unguard_temp_file();

// Holds back those signals for the life of the object, so that a step that must not be cut
// short (copying a result back over the original) runs to its end. A signal that arrived in the
// meantime takes effect when the object goes away.
class SignalHold {
  public:
    SignalHold();
    SignalHold(const SignalHold &) = delete;
    SignalHold &operator=(const SignalHold &) = delete;
    ~SignalHold();

  private:
    sigset_t saved_; // the signal mask before
};

} // namespace icv
