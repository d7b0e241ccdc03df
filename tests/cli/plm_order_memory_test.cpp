// What reading and warning cost in memory, on inputs made to make them costly. This binary
// replaces the global allocation functions with ones that count the bytes held, and keeps the
// highest count since it was last reset (memory the name table maps from the system directly
// is not counted: it grows with the names, not with the length of a line).
//
// - An `order` line of millions of one-letter names: the tokens the readers hold at once stay
//   within four times the line, beyond what the structure keeps (four bytes per listed entity).
// - A long first line of a relation ID and many lines that repeat the ID with other ends: the
//   warnings are written one at a time, the far ends shortened, and --quiet writes none.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli/PlmOrder.h"
#include "input/BlockReader.h"
#include "input/PairReader.h"
#include "input/StructureReader.h"

namespace {

std::atomic<long long> g_held{0};
std::atomic<long long> g_peak{0};

void* Take(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const long long held = g_held += static_cast<long long>(malloc_usable_size(p));
  long long peak = g_peak.load();
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
  return p;
}

void Give(void* p) {
  if (p == nullptr) return;
  g_held -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return Take(size); }
void* operator new[](std::size_t size) { return Take(size); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, std::size_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t) noexcept { Give(p); }

namespace {

std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + name + std::to_string(getpid());
}

void WriteFile(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// Reads `path` with `threads` (1: the sequential reader) and gives the bytes held at the peak
// beyond what the structure holds once the reading is done.
long long ReadingPeakBeyondStructure(const std::string& path, bool pairs, unsigned threads,
                                     size_t& inputs) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr);
  plmorder::Structure structure;
  uint32_t line = 0;
  const long long before = g_held.load();
  g_peak = before;
  plmorder::Error error;
  if (threads == 1) {
    error = pairs ? plmorder::ReadPairs(file, "f", structure, line)
                  : plmorder::ReadStructure(file, "f", structure, line);
  } else {
    plmorder::BlockReading reading;
    reading.threads = threads;
    error = pairs ? plmorder::ReadPairsInBlocks(file, "f", structure, line, reading)
                  : plmorder::ReadStructureInBlocks(file, "f", structure, line, reading);
  }
  std::fclose(file);
  EXPECT_FALSE(error.Failed()) << error.Message();
  inputs = structure.inputs.size();
  return g_peak.load() - g_held.load();
}

TEST(TokenMemory, ALongOrderLineTakesAFewTimesItsLength) {
  // 8 million one-letter names: a line of 16 MB.
  constexpr size_t kNames = size_t{8} << 20;
  std::string text = "order";
  text.reserve(2 * kNames + 8);
  for (size_t i = 0; i < kNames; ++i) {
    text += ' ';
    text += static_cast<char>('a' + i % 26);
  }
  text += '\n';
  const std::string path = TempPath("plm_order_memory_order_");
  WriteFile(path, text);
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    size_t inputs = 0;
    const long long beyond = ReadingPeakBeyondStructure(path, false, threads, inputs);
    EXPECT_EQ(inputs, kNames);
    EXPECT_LE(beyond, 4 * static_cast<long long>(text.size()))
        << "the reading held " << beyond << " bytes beyond the structure for a line of "
        << text.size();
  }
  std::remove(path.c_str());
}

TEST(TokenMemory, ALongPairLineTakesAFewTimesItsLength) {
  constexpr size_t kNames = size_t{8} << 20;
  std::string text;
  text.reserve(2 * kNames + 8);
  for (size_t i = 0; i < kNames; ++i) {
    text += static_cast<char>('a' + i % 26);
    text += ' ';
  }
  text += '\n';
  const std::string path = TempPath("plm_order_memory_pairs_");
  WriteFile(path, text);
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    size_t inputs = 0;
    const long long beyond = ReadingPeakBeyondStructure(path, true, threads, inputs);
    EXPECT_EQ(inputs, 26u);
    EXPECT_LE(beyond, 4 * static_cast<long long>(text.size()));
  }
  std::remove(path.c_str());
}

struct RunResult {
  int status = -1;
  std::string err;
  long long peak = 0;  // bytes held at the peak of the run, beyond those before it
};

RunResult RunPlmOrder(std::vector<std::string> words) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  words.insert(words.begin(), "plm-order");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  RunResult run;
  const long long before = g_held.load();
  g_peak = before;
  run.status = plmorder::RunPlmOrder(static_cast<int>(words.size()), argv.data(), stdin, out, err);
  run.peak = g_peak.load() - before;
  std::rewind(err);
  char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, err)) > 0) run.err.append(block, got);
  std::fclose(out);
  std::fclose(err);
  return run;
}

TEST(RepeatedIdWarnings, AreShortWrittenOneAtATimeAndNoneWithQuiet) {
  // The first line's ends are 100 kB each; 10^4 lines repeat its ID with other ends.
  const std::string far(100000, 'x');
  std::string text = "rel r \"Proposed Activities\" " + far + "1 " + far + "2\n";
  for (int i = 0; i < 10000; ++i)
    text += "rel r \"Proposed Activities\" a" + std::to_string(i) + " b\n";
  text += "order a0 b\n";
  const std::string path = TempPath("plm_order_memory_repeated_");
  WriteFile(path, text);
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    const RunResult loud = RunPlmOrder({"--threads", threads, path});
    EXPECT_EQ(loud.status, 0) << loud.err.substr(0, 500);
    size_t warnings = 0;
    for (size_t at = loud.err.find("warning: "); at != std::string::npos;
         at = loud.err.find("warning: ", at + 1))
      ++warnings;
    EXPECT_EQ(warnings, 10000u);
    // Each warning names the far ends by a few dozen characters and their length.
    EXPECT_NE(loud.err.find("xxx... (100001 bytes) -> xxx"), std::string::npos)
        << loud.err.substr(0, 500);
    EXPECT_LE(loud.err.size(), 10000u * 400);
    // A few blocks of the readers and writers, and the names, but no text per warning.
    EXPECT_LE(loud.peak, 8 * static_cast<long long>(text.size()) + (16 << 20));

    const RunResult quiet = RunPlmOrder({"--threads", threads, "--quiet", path});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_LE(quiet.peak, 8 * static_cast<long long>(text.size()) + (16 << 20));
  }
  std::remove(path.c_str());
}

}  // namespace
