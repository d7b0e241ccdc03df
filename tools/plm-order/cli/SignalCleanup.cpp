#include "cli/SignalCleanup.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace plmorder {

namespace {

// One slot per output file that may be written through a temporary file.
constexpr int kSlots = 8;
// A slot is free (0), being filled (1) or names a file to remove (2); claimed with a
// compare-and-swap, so that runs in several threads of one process never share one.
char gPaths[kSlots][PATH_MAX];
std::atomic<int> gState[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "a handler may read only lock-free atomics");

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
struct sigaction gPrevious[kSignalCount];
volatile std::sig_atomic_t gArmed[kSignalCount];
// Runs in several threads of one process (the in-process tests) share one set of handlers:
// the first run to begin installs them, the last to end puts the former ones back.
std::mutex gArming;
int gRuns = 0;

void RemoveAndPassOn(int signal) {
  for (int slot = 0; slot < kSlots; ++slot)
    if (gState[slot].load() == 2) unlink(gPaths[slot]);
  for (int index = 0; index < kSignalCount; ++index) {
    if (kSignals[index] != signal || gArmed[index] == 0) continue;
    sigaction(signal, &gPrevious[index], nullptr);
    gArmed[index] = 0;
  }
  // Blocked while this handler runs, the signal takes its former action as the handler returns.
  raise(signal);
}

}  // namespace

int TrackTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int slot = 0; slot < kSlots; ++slot) {
    int expected = 0;
    if (!gState[slot].compare_exchange_strong(expected, 1)) continue;
    std::memcpy(gPaths[slot], path.c_str(), path.size() + 1);
    gState[slot].store(2);
    return slot;
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  gState[slot].store(0);
}

TemporaryCleanupOnSignal::TemporaryCleanupOnSignal() {
  const std::lock_guard<std::mutex> lock(gArming);
  if (gRuns++ != 0) return;
  struct sigaction cleanup {};
  cleanup.sa_handler = RemoveAndPassOn;
  sigemptyset(&cleanup.sa_mask);
  for (int signal : kSignals) sigaddset(&cleanup.sa_mask, signal);
  for (int index = 0; index < kSignalCount; ++index) {
    struct sigaction current {};
    if (sigaction(kSignals[index], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
      continue;
    gPrevious[index] = current;
    if (sigaction(kSignals[index], &cleanup, nullptr) == 0) gArmed[index] = 1;
  }
}

TemporaryCleanupOnSignal::~TemporaryCleanupOnSignal() {
  const std::lock_guard<std::mutex> lock(gArming);
  if (--gRuns != 0) return;
  for (int index = 0; index < kSignalCount; ++index) {
    if (gArmed[index] == 0) continue;
    gArmed[index] = 0;
    sigaction(kSignals[index], &gPrevious[index], nullptr);
  }
}

}  // namespace plmorder
