// Signals that would end the process in the middle of a write.
//
// SIGXFSZ (a write beyond the file size limit) and SIGPIPE (a write to a
// pipe whose reader has gone) end a process by default; Loomfold wants the
// write's error instead (EFBIG, EPIPE), so that a save reports "Stream write
// error" and the program goes on. SIGTERM, SIGHUP and SIGINT end it too; while
// a file is being replaced they are held back until the old or the new
// content is complete and nothing temporary is left, and then end the process
// as they would have.
#pragma once

#include <signal.h>

namespace loomfold {

// Called once at start-up, before any other thread runs: SIGXFSZ and SIGPIPE
// no longer end the process, and a write that raises one fails with EFBIG or
// EPIPE. They are caught by a handler that does nothing rather than set to
// SIG_IGN, so that programs the process starts (a browser, say) get them at
// their default action again.
void IgnoreWriteSignals();

// For the life of the object, SIGXFSZ and SIGPIPE are blocked for the calling
// thread; those that its writes raised meanwhile are discarded at the end.
// The writes of that thread fail with EFBIG or EPIPE even in a process that
// did not call IgnoreWriteSignals (a test, a tool). The thread's mask is as
// before afterwards.
class WriteSignalsHeld {
 public:
  WriteSignalsHeld() noexcept;
  ~WriteSignalsHeld();
  WriteSignalsHeld(const WriteSignalsHeld&) = delete;
  WriteSignalsHeld& operator=(const WriteSignalsHeld&) = delete;

 private:
  sigset_t previous_{};
  bool held_ = false;
};

// While at least one object lives (one per file being replaced, on any
// thread), SIGTERM, SIGHUP and SIGINT, where their action is to end the
// process, are caught instead, whichever thread they reach. The work asks
// TerminationRequested() at each step and stops, leaving things complete.
// When the last object ends, the actions are as before, and a signal caught
// meanwhile is raised again: the process then ends of it as it would have.
// A signal that the process ignores or handles itself stays as it was.
class TerminationHeld {
 public:
  TerminationHeld();
  ~TerminationHeld();
  TerminationHeld(const TerminationHeld&) = delete;
  TerminationHeld& operator=(const TerminationHeld&) = delete;

  // A signal has been caught while held: stop at the next step.
  static bool TerminationRequested() noexcept;
};

}  // namespace loomfold
