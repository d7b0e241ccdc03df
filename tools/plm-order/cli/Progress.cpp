// The line is redrawn with a carriage return and blanks over what is left of the previous one,
// so that it needs no terminal control sequence, and it is kept shorter than the terminal is
// wide, so that it never wraps.

#include "cli/Progress.h"

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <new>
#include <string_view>
#include <system_error>

#include "util/Error.h"
#include "util/Text.h"

namespace plmorder {

namespace {

constexpr auto kFirstDraw = std::chrono::seconds(1);
constexpr auto kRedraw = std::chrono::milliseconds(200);

size_t TerminalWidth(std::FILE* file) {
  struct winsize size {};
  if (ioctl(fileno(file), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}

std::string Megabytes(long long bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

constexpr const char* kStageNames[StageTimes::kStages] = {"read",  "prepare", "fill",
                                                          "order", "analyse", "write"};

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// A note's text made in place, without allocating; what does not fit is cut.
class NoteText {
 public:
  __attribute__((format(printf, 2, 3))) void Append(const char* format, ...) {
    if (_used + 1 >= sizeof _text) return;
    va_list values;
    va_start(values, format);
    const int wrote = std::vsnprintf(_text + _used, sizeof _text - _used, format, values);
    va_end(values);
    if (wrote > 0) _used = std::min(sizeof _text - 1, _used + static_cast<size_t>(wrote));
  }
  std::string_view View() const { return std::string_view(_text, _used); }

 private:
  char _text[512] = {};
  size_t _used = 0;
};

}  // namespace

void StageTimes::Start() {
  _started = true;
  _stage = TimedStage::kRead;
  _start = _since = Clock::now();
}

void StageTimes::Charge() {
  const Clock::time_point now = Clock::now();
  _spent[static_cast<size_t>(_stage)] += now - _since;
  _since = now;
}

void StageTimes::Enter(TimedStage stage) {
  if (!_started) return;
  Charge();
  _stage = stage;
  if (stage == TimedStage::kOrder) ++_computations;
}

void StageTimes::Put(std::FILE* err) {
  if (!_started) return;
  Charge();
  NoteText text;
  text.Append("times: ");
  for (size_t s = 0; s < kStages; ++s) {
    text.Append("%s%s %.2f s", s == 0 ? "" : ", ", kStageNames[s], Seconds(_spent[s]));
    if (s == static_cast<size_t>(TimedStage::kRead))
      text.Append(" (%zu %s)", _readThreads, _readThreads == 1 ? "thread" : "threads");
    if (s == static_cast<size_t>(TimedStage::kOrder) && _computations > 1)
      text.Append(" (%d computations)", _computations);
  }
  text.Append("; total %.2f s", Seconds(_since - _start));
  struct rusage usage {};
  // ru_maxrss is in KiB; the note gives MB (10^6 bytes), as the progress line does.
  if (getrusage(RUSAGE_SELF, &usage) == 0)
    text.Append("; peak %lld MB",
                (static_cast<long long>(usage.ru_maxrss) * 1024 + 500000) / 1000000);
  PutNote(err, text.View());
}

Progress::Progress(std::FILE* err, bool enabled, StageTimes& times)
    : _err(err), _times(times), _start(std::chrono::steady_clock::now()) {
  if (!enabled) return;
  // Without a thread (none can be started, or there is no memory for one) the run goes on
  // without the line.
  try {
    _thread = std::thread([this] { Draw(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

void Progress::Stage(TimedStage timed, const char* name, std::string detail) {
  _times.Enter(timed);
  if (!_thread.joinable()) return;
  try {
    std::lock_guard<std::mutex> lock(_mutex);
    _stage = name;
    _detail = std::move(detail);
    _fd = -1;
  } catch (const std::system_error&) {
    _stopping = true;
  }
}

void Progress::Reading(std::string detail, int fd, size_t threads) {
  _times.Enter(TimedStage::kRead);
  _times.ReadThreads(threads);
  if (!_thread.joinable()) return;
  struct stat status {};
  const bool sized = fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  try {
    std::lock_guard<std::mutex> lock(_mutex);
    _stage = "reading";
    _detail = Printable(detail);
    _fd = sized ? fd : -1;
    _size = sized ? static_cast<long long>(status.st_size) : 0;
  } catch (const std::system_error&) {
    _stopping = true;
  }
}

void Progress::Stop() {
  if (!_thread.joinable()) return;
  // Set under the lock, so that the thread cannot miss it between its look and its wait; should
  // the lock fail, the thread still looks again within a second.
  try {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = true;
  } catch (const std::system_error&) {
    _stopping = true;
  }
  _wake.notify_all();
  try {
    _thread.join();
  } catch (const std::system_error&) {
    _thread.detach();
  }
}

// Called with the mutex held.
std::string Progress::Text() {
  std::string text = "plm-order: " + _stage;
  if (!_detail.empty()) text += " " + _detail;
  if (_fd >= 0 && _size > 0) {
    // The reader reads ahead of what it has parsed by one buffer at most.
    const long long offset = static_cast<long long>(lseek(_fd, 0, SEEK_CUR));
    if (offset >= 0) {
      const long long percent = offset >= _size ? 100 : offset * 100 / _size;
      text += ": " + std::to_string(percent) + "% of " + Megabytes(_size);
    }
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - _start);
  text += " (" + std::to_string(seconds.count()) + " s)";
  return text;
}

void Progress::Draw() {
  try {
    DrawUntilStopped();
  } catch (const std::exception&) {
    // A lock that failed, or no memory for the line's text: the run goes on without it.
  }
  // Blanks over what is left of the line; nothing is allocated.
  if (_drawn == 0) return;
  std::fputc('\r', _err);
  for (size_t i = 0; i < _drawn; ++i) std::fputc(' ', _err);
  std::fputc('\r', _err);
  std::fflush(_err);
}

void Progress::DrawUntilStopped() {
  std::unique_lock<std::mutex> lock(_mutex);
  if (_wake.wait_for(lock, kFirstDraw, [this] { return _stopping.load(); })) return;
  std::string last;
  for (;;) {
    std::string text = Text();
    const size_t width = TerminalWidth(_err) - 1;
    if (text.size() > width) {
      size_t cut = width;
      // Never cut a UTF-8 sequence of a file name in two.
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      text.resize(cut);
    }
    if (text != last) {
      std::string line = "\r" + text;
      if (text.size() < _drawn) line.append(_drawn - text.size(), ' ');
      std::fputs(line.c_str(), _err);
      std::fflush(_err);
      _drawn = std::max(_drawn, text.size());
      last = std::move(text);
    }
    if (_wake.wait_for(lock, kRedraw, [this] { return _stopping.load(); })) break;
  }
}

}  // namespace plmorder
