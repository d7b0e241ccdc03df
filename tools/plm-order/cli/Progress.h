// The progress line of a long plm-order run. When stderr is a terminal and the run has taken
// about a second, one line such as "plm-order: reading big.plm: 45% of 120 MB (2 s)" is drawn
// and rewritten in place as the run goes from stage to stage; Stop() clears it. Nothing is
// written when the progress is not enabled. The line is optional: when its thread cannot be
// started, or anything of it fails (std::system_error, no memory), the run goes on without it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace plmorder {

class Progress {
 public:
  // Starts the clock, and a thread that draws the line, when `enabled`.
  Progress(std::FILE* err, bool enabled);
  ~Progress() { Stop(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The stage now running and what it works on, e.g. ("ordering", "60000 entities").
  void Stage(const char* name, std::string detail);
  // The reading stage of a file open on `fd`, named `detail` (escaped as Printable does): the
  // line gives how far into the file the reading is, when the file has a size and a position
  // (a regular file).
  void Reading(std::string detail, int fd);
  // Clears the line and ends the thread; nothing is drawn afterwards.
  void Stop();

 private:
  void Draw();
  void DrawUntilStopped();
  std::string Text();

  std::FILE* _err;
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
