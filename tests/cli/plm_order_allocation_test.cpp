// Allocation failure in a whole plm-order run. This binary replaces the global allocation
// functions with counting ones that can be told to fail the N-th allocation, or every
// allocation from the N-th on. For each example file and each set of options, N goes 1, 2, 3,
// ... until the run completes without a failure. Each failed run must end with status 2 and,
// as its last line on stderr, "plm-order: out of memory while <reading line L | ordering |
// writing>"; the next run, with nothing failing, must give what a run gives that never saw a
// failure.
//
// Nothing is spared: removing the component, which happens in its destructor, allocates
// nothing, so a failure can strike anywhere else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "PlmOrder.h"

namespace {

// State of the counting allocator. Armed, it numbers the allocations from 1 and fails the
// chosen ones, as an exhausted heap would.
struct AllocatorState {
  bool armed = false;
  bool failFromThereOn = false;
  long numbered = 0;
  long failAt = 0;
  long failures = 0;
};
AllocatorState g_allocator;

// `numbered` is false for the nothrow forms: who asks for one copes with a null answer (the
// standard library's stable sort, for instance, then sorts in place), so failing it tests
// nothing of the run's own handling.
void* Allocate(std::size_t size, std::size_t alignment, bool numbered = true) {
  if (g_allocator.armed && numbered) {
    const long n = ++g_allocator.numbered;
    if (n == g_allocator.failAt || (g_allocator.failFromThereOn && n > g_allocator.failAt)) {
      ++g_allocator.failures;
      return nullptr;
    }
  }
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else if (posix_memalign(&p, alignment, size) != 0) {
    p = nullptr;
  }
  return p;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* p = Allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// The replaceable global allocation functions, every form of them.
void* operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, 0, false);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, 0, false);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment), false);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment), false);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// What a run wrote and returned.
struct RunOutput {
  int status = -1;
  std::string out;
  std::string err;
  std::string dot;
};

std::string ReadAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char block[4096];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
  return text;
}

// Runs plm-order in-process with `args` (a "DOT" argument stands for a temporary file), the
// allocator armed to fail at `failAt` (0: never). Its streams are temporary files, which the
// C library allocates with malloc, out of the counting allocator's reach.
RunOutput RunOnce(const std::vector<std::string>& args, long failAt, bool failFromThereOn,
                  long& failures) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  char dotPath[] = "/tmp/plm_order_allocation_test_XXXXXX";
  const int dotFd = mkstemp(dotPath);
  EXPECT_TRUE(out != nullptr && err != nullptr && dotFd >= 0);
  std::vector<std::string> words{"plm-order"};
  for (const std::string& arg : args) words.push_back(arg == "DOT" ? std::string(dotPath) : arg);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);

  RunOutput output;
  g_allocator.numbered = 0;
  g_allocator.failures = 0;
  g_allocator.failAt = failAt;
  g_allocator.failFromThereOn = failFromThereOn;
  g_allocator.armed = failAt > 0;
  output.status =
      plmorder::RunPlmOrder(static_cast<int>(argv.size() - 1), argv.data(), stdin, out, err);
  g_allocator.armed = false;
  failures = g_allocator.failures;

  output.out = ReadAll(out);
  output.err = ReadAll(err);
  std::fclose(out);
  std::fclose(err);
  if (std::FILE* dot = std::fopen(dotPath, "rb")) {
    output.dot = ReadAll(dot);
    std::fclose(dot);
  }
  close(dotFd);
  std::remove(dotPath);
  return output;
}

std::string LastLine(const std::string& text) {
  const size_t end = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
  const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos || end == 0 ? 0 : start + 1, end - (start + 1));
}

size_t LineCount(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  const std::string text = ReadAll(file);
  std::fclose(file);
  size_t count = 0;
  for (char c : text) count += c == '\n';
  return count + 1;
}

struct Case {
  const char* file;  // in the examples folder, or a pair list written by the test
  std::vector<std::string> options;
};

std::string PairFile() {
  static const std::string path = [] {
    const std::string p = std::string(::testing::TempDir()) + "plm_order_allocation_pairs.txt";
    std::FILE* file = std::fopen(p.c_str(), "wb");
    std::fputs(
        "Bicycle Frame Bicycle Wheel\nFrame Fork Wheel Rim\nRim Spoke Spoke Spoke\n"
        "Fork Lamp Lamp Lamp\n",
        file);
    std::fclose(file);
    return p;
  }();
  return path;
}

class AllocationFailure : public ::testing::TestWithParam<Case> {};

// Every allocation of the run fails in turn, alone or with all after it.
TEST_P(AllocationFailure, EveryPointEndsAsOutOfMemoryAndLeavesNothingBehind) {
  const Case& c = GetParam();
  const std::string path = c.file == std::string("PAIRS")
                               ? PairFile()
                               : std::string(PLM_ORDER_EXAMPLES_DIR "/") + c.file;
  std::vector<std::string> args = c.options;
  args.push_back(path);
  const size_t lines = LineCount(path);
  long failures = 0;
  const RunOutput reference = RunOnce(args, 0, false, failures);
  ASSERT_TRUE(reference.status == 0 || reference.status == 1) << reference.err;
  ASSERT_FALSE(reference.out.empty());

  const std::regex message(
      "plm-order: out of memory while (reading line ([0-9]+)|ordering|writing)");
  long points = 0;
  for (bool fromThereOn : {false, true}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + (fromThereOn ? " and on" : " alone"));
      const RunOutput failed = RunOnce(args, n, fromThereOn, failures);
      if (failures == 0) {
        // The run needed fewer than n allocations: it must be the reference run.
        EXPECT_EQ(failed.status, reference.status);
        EXPECT_EQ(failed.out, reference.out);
        EXPECT_EQ(failed.err, reference.err);
        break;
      }
      ++points;
      EXPECT_EQ(failed.status, 2) << failed.err;
      std::smatch match;
      const std::string last = LastLine(failed.err);
      EXPECT_TRUE(std::regex_match(last, match, message)) << failed.err;
      if (match.size() > 2 && match[2].matched) {
        const unsigned long line = std::stoul(match[2].str());
        EXPECT_GE(line, 1u);
        EXPECT_LE(line, lines);
        EXPECT_TRUE(failed.out.empty()) << "ordered output after a failure while reading";
      }
      // Nothing of the failed run lingers in the process: the next run is as if it never was.
      const RunOutput after = RunOnce(args, 0, false, failures);
      EXPECT_EQ(after.status, reference.status);
      EXPECT_EQ(after.out, reference.out);
      EXPECT_EQ(after.dot, reference.dot);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(points, 10);
  std::printf("%s %s: %ld allocation failure points\n", c.file,
              c.options.empty() ? "" : c.options[0].c_str(), points);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, AllocationFailure,
    ::testing::Values(Case{"bicycle.plm", {}}, Case{"bicycle.plm", {"--json", "--levels"}},
                      Case{"bicycle-migration.plm", {"--migration", "--dot", "DOT"}},
                      Case{"seat-post-cycle.plm", {"--explain"}},
                      Case{"seat-post-cycle.plm", {"--json", "--dot", "DOT"}},
                      Case{"seat-post-cycle.plm", {"--break-cycles", "--json", "--explain"}},
                      Case{"seat-post-cycle.plm", {"--strict", "--dot-problems", "DOT"}},
                      Case{"PAIRS", {"--pairs", "--levels"}}));

}  // namespace
