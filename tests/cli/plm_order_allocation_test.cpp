// Allocation failure in a whole plm-order run. This binary replaces the global allocation
// functions with counting ones that can be told to fail the N-th allocation, or every
// allocation from the N-th on. For each example file and each set of options, N goes 1, 2, 3,
// ... until the run completes without a failure. Each failed run must end with status 2 and,
// as its last line on stderr, "plm-order: FILE:LINE: out of memory while reading" or
// "plm-order: out of memory while <reading | ordering | writing>" (reading the command line
// has no line); the next run, with nothing failing, must
// give what a run gives that never saw a failure.
//
// Nothing is spared: removing the component, which happens in its destructor, allocates
// nothing, so a failure can strike anywhere else. Only the nothrow allocations are left alone:
// their callers survive a null answer by design.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "MORFailingAllocator.h"
#include "cli/PlmOrder.h"

namespace {

using morfailing::g_allocator;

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
  g_allocator.failNothrow = false;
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

// A pair list in the temporary folder, removed with the object. The folder is shared with
// other runs of the suite (ctest starts each case in a process of its own, several at once, and
// other checkouts run it too): a name that another run can also open would let that run rewrite
// the list while this one reads it, so mkstemp makes the name unique.
struct PairFile {
  PairFile() {
    std::string pattern = std::string(::testing::TempDir()) + "plm_order_allocation_pairs_XXXXXX";
    const int fd = mkstemp(&pattern[0]);
    EXPECT_GE(fd, 0) << pattern;
    if (fd < 0) return;
    path = pattern;
    static const char kPairs[] =
        "Bicycle Frame Bicycle Wheel\nFrame Fork Wheel Rim\nRim Spoke Spoke Spoke\n"
        "Fork Lamp Lamp Lamp\n";
    EXPECT_EQ(write(fd, kPairs, sizeof kPairs - 1), static_cast<ssize_t>(sizeof kPairs - 1));
    close(fd);
  }
  ~PairFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
  std::string path;
};

class AllocationFailure : public ::testing::TestWithParam<Case> {};

// Every allocation of the run fails in turn, alone or with all after it.
TEST_P(AllocationFailure, EveryPointEndsAsOutOfMemoryAndLeavesNothingBehind) {
  const Case& c = GetParam();
  const bool pairs = c.file == std::string("PAIRS");
  std::optional<PairFile> pairFile;
  if (pairs) {
    pairFile.emplace();
    ASSERT_FALSE(pairFile->path.empty());
  }
  const std::string path =
      pairs ? pairFile->path : std::string(PLM_ORDER_EXAMPLES_DIR "/") + c.file;
  std::vector<std::string> args = c.options;
  args.push_back(path);
  const size_t lines = LineCount(path);
  long failures = 0;
  const RunOutput reference = RunOnce(args, 0, false, failures);
  ASSERT_TRUE(reference.status == 0 || reference.status == 1) << reference.err;
  ASSERT_FALSE(reference.out.empty());

  const std::regex message(
      "plm-order: (.+:([0-9]+): out of memory while reading|out of memory while "
      "(reading|ordering|writing))");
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
                      Case{"seat-post-cycle.plm", {"--report", "-"}},
                      Case{"seat-post-cycle.plm", {"--break-cycles", "--report", "-"}},
                      Case{"PAIRS", {"--pairs", "--levels"}},
                      // The sequential reader, and the block reader cut into parts (the
                      // other cases read with the cores available).
                      Case{"bicycle.plm", {"--threads", "1"}},
                      Case{"PAIRS", {"--threads", "1", "--pairs"}},
                      Case{"bicycle.plm", {"--threads", "3"}},
                      Case{"seat-post-cycle.plm", {"--threads", "4", "--explain"}},
                      Case{"PAIRS", {"--threads", "3", "--pairs"}}));

}  // namespace
