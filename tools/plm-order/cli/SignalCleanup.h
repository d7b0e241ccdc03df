// Removes the run's temporary output files when the process is ended by a signal (an interrupt
// from the terminal, a job scheduler's kill), so that a stopped run leaves its folders as it
// found them. OutputFiles tracks each temporary file it creates; RunPlmOrder arms the handlers
// for the length of the run. Only what a handler may do runs in it: unlink, then the signal's
// former action.
#pragma once

#include <csignal>
#include <string>

namespace plmorder {

// Notes `path` as a file to remove if a signal ends the run; returns its slot, or -1 when none
// is free or the path is too long to keep (the file is then only removed as the run ends).
int TrackTemporary(const std::string& path);
// Forgets the file of `slot` (renamed over its target or removed): a no-op for -1.
void ForgetTemporary(int slot);

// While it lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the tracked files, then take
// their former action (the default one ends the process by that signal, as before). A signal
// that was ignored when the run began stays ignored.
class TemporaryCleanupOnSignal {
 public:
  TemporaryCleanupOnSignal();
  ~TemporaryCleanupOnSignal();
  TemporaryCleanupOnSignal(const TemporaryCleanupOnSignal&) = delete;
  TemporaryCleanupOnSignal& operator=(const TemporaryCleanupOnSignal&) = delete;
};

}  // namespace plmorder
