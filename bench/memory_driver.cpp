// Fills the repository with one shape, runs one computation through the exported interface
// and prints what it cost in memory, one "key value" line each, for bench/compare (which also
// runs it under /usr/bin/time -v for the whole process's peak).
//
//   morplmre-bench-memory [--seed=N] [--migration] [SHAPE [RELATIONS]]   (random 1000000)
//
// Lines printed:
//   rss_start_kb         resident memory before anything is filled (libraries, runtime)
//   rss_before_kb        after the repository, the relation list and the input list are filled
//   peak_kb              peak resident memory from there to the end of the computation,
//                        the filled state included (the peak is reset before the call when the
//                        kernel allows it; peak_reset says whether it was)
//   rss_after_kb         after the computation, the component still alive
//   new_calls, new_bytes operator new calls (aligned ones included) and bytes requested during
//                        the computation
//   result, ordered      the computation's result and the size of the ordered list

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "BenchShapes.h"
#include "MORPLMREOrdering.h"
#include "MORRepository.h"

namespace {

bool g_counting = false;
unsigned long long g_newCalls = 0;
unsigned long long g_newBytes = 0;

void Count(std::size_t size) {
  if (g_counting) {
    ++g_newCalls;
    g_newBytes += size;
  }
}

void* Allocate(std::size_t size) {
  Count(size);
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  Count(size);
  const std::size_t align = static_cast<std::size_t>(alignment);
  void* p = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// A field of /proc/self/status in KiB, or -1.
long StatusKb(const char* field) {
  std::FILE* pFile = std::fopen("/proc/self/status", "r");
  if (pFile == nullptr) return -1;
  char line[256];
  long value = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, pFile) != nullptr) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      value = std::strtol(line + length + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(pFile);
  return value;
}

// Resets the kernel's peak resident size of this process to its current size.
bool ResetPeak() {
  std::FILE* pFile = std::fopen("/proc/self/clear_refs", "w");
  if (pFile == nullptr) return false;
  const bool written = std::fputs("5", pFile) >= 0;
  return std::fclose(pFile) == 0 && written;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
  using namespace MORPLMREBench;
  const uint64_t seed = TakeSeedArgument(argc, argv);
  bool migration = false;
  std::string shapeName = "random";
  long long relations = 1000000;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--migration") == 0) {
      migration = true;
    } else if (positional == 0) {
      shapeName = argv[i];
      ++positional;
    } else if (positional == 1) {
      relations = std::atoll(argv[i]);
      ++positional;
    } else {
      std::fprintf(stderr, "usage: %s [--seed=N] [--migration] [SHAPE [RELATIONS]]\n", argv[0]);
      return 2;
    }
  }

  MORTraceControl::Enable("all", false);
  const long rssStart = StatusKb("VmRSS");

  Fixture fixture;
  {
    Shape shape;
    if (relations < 1 || !MakeShape(shapeName, static_cast<size_t>(relations), seed, shape)) {
      std::fprintf(stderr, "%s: unknown shape or bad relation count\n", argv[0]);
      return 2;
    }
    FillRepository(shapeName, shape, seed, fixture);
  }
  // Keep what the host of this computation holds: the relations, the input and, for the
  // migration, the two lists of ends.
  fixture.entityIds.clear();
  fixture.entityIds.shrink_to_fit();
  if (!migration) {
    fixture.aggregating.RemoveAll(MORCollec::ReleaseMemory);
    fixture.aggregated.RemoveAll(MORCollec::ReleaseMemory);
  }

  // What the generator freed is no part of the host's state: give it back to the system.
  malloc_trim(0);
  const long rssBefore = StatusKb("VmRSS");
  const bool peakReset = ResetPeak();

  MORPLMREOrdering* pComponent = nullptr;
  MORPLMREOrdering::CreateOrGetOrderingComponent(pComponent);
  MORListValMORPLMID order;
  g_counting = true;
  const int result =
      migration ? pComponent->ComputeMigrationOrdering(fixture.relations, fixture.inputPlmids,
                                                       fixture.aggregating, fixture.aggregated)
                : pComponent->ComputeOrdering(fixture.relations, fixture.inputPlmids);
  pComponent->GetOrderedList(order);
  g_counting = false;

  const long peak = StatusKb("VmHWM");
  const long rssAfter = StatusKb("VmRSS");
  pComponent->RemoveOrderingComponent();

  std::printf("shape %s\n", shapeName.c_str());
  std::printf("computation %s\n", migration ? "ComputeMigrationOrdering" : "ComputeOrdering");
  std::printf("relations %zu\n", fixture.relationCount);
  std::printf("entities %u\n", fixture.entityCount);
  std::printf("result %d\n", result);
  std::printf("ordered %d\n", order.Size());
  std::printf("rss_start_kb %ld\n", rssStart);
  std::printf("rss_before_kb %ld\n", rssBefore);
  std::printf("peak_kb %ld\n", peak);
  std::printf("peak_reset %d\n", peakReset ? 1 : 0);
  std::printf("rss_after_kb %ld\n", rssAfter);
  std::printf("new_calls %llu\n", g_newCalls);
  std::printf("new_bytes %llu\n", g_newBytes);
  return result == MORPLMRE_S_OK ? 0 : 1;
}
