// The progress line of a long plm-order run, and the times of its stages. When stderr is a
// terminal and the run has taken about a second, one line such as
// "plm-order: reading big.plm: 45% of 120 MB (2 s)" is drawn and rewritten in place as the run
// goes from stage to stage; Stop() clears it. Nothing is written when the progress is not
// enabled. The line is optional: when its thread cannot be started, or anything of it fails
// (std::system_error, no memory), the run goes on without it. The pipeline tells Progress each
// stage it enters; with --times, StageTimes charges the wall time between two of them to the
// stage that ran, and RunPlmOrder writes them in one note at the end of the run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace plmorder {

// The stages --times gives, in the order a run goes through them: read (the files opened, every
// line read and interned), prepare (the list split, the files of --keep-file and --cut-file,
// the trace's names), fill (the repository filled and the computation's lists made), order
// (the computation, its order read back and the component removed), analyse (what the
// outputs print of the order; with --break-cycles, the first order's analysis and the choice
// of the relations to set aside too), write (the outputs, the messages, the files committed).
// fill and order hold both computations of --break-cycles.
enum class TimedStage { kRead, kPrepare, kFill, kOrder, kAnalyse, kWrite };

// The wall time of each stage of one run (steady_clock) and the process's peak memory. Until
// Start() it reads no clock and does nothing.
class StageTimes {
 public:
  static constexpr size_t kStages = static_cast<size_t>(TimedStage::kWrite) + 1;

  // Starts the clock; the read stage runs from now.
  void Start();
  // The time since the last change counts to the stage that ran; `stage` runs from now.
  void Enter(TimedStage stage);
  // The threads the reader was given, for the read stage's figure.
  void ReadThreads(size_t threads) { _readThreads = threads; }
  // Writes the note "plm-order: note: times: read 0.52 s (12 threads), ...; total 2.87 s;
  // peak 421 MB" to `err`, the time until now counted to the stage running. Allocates nothing,
  // so that it can follow an allocation failure.
  void Put(std::FILE* err);

 private:
  using Clock = std::chrono::steady_clock;
  // Counts the time since the last change to the stage running.
  void Charge();

  bool _started = false;
  TimedStage _stage = TimedStage::kRead;
  Clock::time_point _start, _since;
  Clock::duration _spent[kStages] = {};
  size_t _readThreads = 1;
  int _computations = 0;
};

class Progress {
 public:
  // Starts the clock, and a thread that draws the line, when `enabled`. The stages entered
  // are charged to `times`, which outlives the progress.
  Progress(std::FILE* err, bool enabled, StageTimes& times);
  ~Progress() { Stop(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The stage now running, as the line names it, and what it works on, e.g.
  // (kOrder, "ordering", "60000 entities").
  void Stage(TimedStage timed, const char* name, std::string detail);
  // The timed stage now running; the line stays as it is.
  void Enter(TimedStage timed) { _times.Enter(timed); }
  // The reading stage of a file open on `fd`, named `detail` (escaped as Printable does), by
  // `threads` threads: the line gives how far into the file the reading is, when the file has
  // a size and a position (a regular file).
  void Reading(std::string detail, int fd, size_t threads);
  // Clears the line and ends the thread; nothing is drawn afterwards.
  void Stop();

 private:
  void Draw();
  void DrawUntilStopped();
  std::string Text();

  std::FILE* _err;
  StageTimes& _times;
  std::chrono::steady_clock::time_point _start;
  std::mutex _mutex;
  std::condition_variable _wake;
  std::atomic<bool> _stopping{false};
  std::string _stage;
  std::string _detail;
  int _fd = -1;
  long long _size = 0;
  size_t _drawn = 0;  // length of the line on the terminal; 0: none
  std::thread _thread;
};

}  // namespace plmorder
