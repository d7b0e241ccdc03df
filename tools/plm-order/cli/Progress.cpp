// The line is redrawn with a carriage return and blanks over what is left of the previous one,
// so that it needs no terminal control sequence, and it is kept shorter than the terminal is
// wide, so that it never wraps.

#include "cli/Progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

}  // namespace

Progress::Progress(std::FILE* err, bool enabled)
    : _err(err), _start(std::chrono::steady_clock::now()) {
  if (!enabled) return;
  _thread = std::thread([this] { Draw(); });
}

void Progress::Stage(const char* name, std::string detail) {
  std::lock_guard<std::mutex> lock(_mutex);
  _stage = name;
  _detail = std::move(detail);
  _fd = -1;
}

void Progress::Reading(std::string detail, int fd) {
  struct stat status {};
  const bool sized = fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  std::lock_guard<std::mutex> lock(_mutex);
  _stage = "reading";
  _detail = std::move(detail);
  _fd = sized ? fd : -1;
  _size = sized ? static_cast<long long>(status.st_size) : 0;
}

void Progress::Stop() {
  if (!_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = true;
  }
  _wake.notify_all();
  _thread.join();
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
  std::unique_lock<std::mutex> lock(_mutex);
  if (_wake.wait_for(lock, kFirstDraw, [this] { return _stopping; })) return;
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
    if (_wake.wait_for(lock, kRedraw, [this] { return _stopping; })) break;
  }
  std::string blank = "\r" + std::string(_drawn, ' ') + "\r";
  std::fputs(blank.c_str(), _err);
  std::fflush(_err);
}

}  // namespace plmorder
