// Reading in parallel. A batch goes through these steps, each a loop over parts or shards that
// the threads share, with a step on the calling thread alone between some of them:
//
//   Tokenize (per part)   lines split and tokenized, statements checked for their shape, names
//                         hashed and sorted by shard; a part stops at its first bad line
//   Declare (serial)      type lines declared in file order, rel lines of types unknown before
//                         the batch looked up again
//   Intern (per shard)    each name of the shard looked up in file order: the first use of a
//                         new name is marked, a use that contradicts the first one too, and
//                         both counted for each part
//   Count (serial)        each part's new names and first bad use, from those counts (pair
//                         lists: per part, over its names)
//   Settle (serial)       the earliest bad line of the batch is told; else every part's first
//                         index, rel line and entity to order, and room for them (taken once
//                         for what the file's size lets the batches read so far expect)
//   Number (per part)     new names get their indices, in file order
//   Fill (per part)       rel lines and entities to order written at their places
//
// Everything a sequential reader would have decided before line L is decided the same way
// here for line L: a use of a name is checked against the first use, which comes earlier in
// the file and is found by interning each shard in file order.

#include "input/BlockReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "input/ArrayGrowth.h"
#include "input/NameTable.h"
#include "input/PairReader.h"
#include "input/StructureBuilder.h"
#include "input/StructureReader.h"
#include "input/StructureTokenizer.h"
#include "util/Prefetch.h"
#include "util/Text.h"

namespace plmorder {

namespace {

// Runs a loop's bodies on a few threads, the calling one included. A body that runs out of
// memory makes the whole loop fail once every body has ended.
//
// A batch runs several loops back to back with little work on the caller between them, so a
// thread that has finished one loop watches for the next for a while (kWatch) before it sleeps,
// and the caller watches for the last body to end the same way: waking a sleeping thread costs
// more than most of those gaps.
class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _stop.store(true);
    }
    _start.notify_all();
    for (std::thread& thread : _threads) thread.join();
  }

  // Starts up to `threads` - 1 threads beside the caller, between two loops. A system that
  // refuses a thread leaves the work to fewer; an allocation failure throws.
  void Start(unsigned threads) {
    _threads.reserve(threads);
    // The loops run so far, on the caller alone, are no work of the new threads: one that
    // took the last of them for a loop of its own would count itself done twice in the next.
    const uint64_t generation = _generation.load();
    while (_threads.size() + 1 < threads) {
      try {
        _threads.emplace_back([this, generation] { Work(generation); });
      } catch (const std::system_error&) {
        return;
      }
    }
  }
  bool Started() const { return !_threads.empty(); }
  // The threads that share a loop, the caller included.
  size_t Threads() const { return _threads.size() + 1; }

  // Runs body(i) for every i below `count`; false when one ran out of memory.
  bool Run(size_t count, const std::function<void(size_t)>& body) {
    _pBody = &body;
    _count = count;
    _next.store(0);
    _failed.store(false);
    _busy.store(_threads.size());
    bool sleepers = false;
    {
      // Under the lock, so that a thread about to sleep either sees the new loop or is woken.
      std::lock_guard<std::mutex> lock(_mutex);
      _generation.fetch_add(1);
      sleepers = _sleepers != 0;
    }
    if (sleepers) _start.notify_all();
    Share();
    if (!WatchFor([this] { return _busy.load() == 0; })) {
      std::unique_lock<std::mutex> lock(_mutex);
      _callerSleeps = true;
      _done.wait(lock, [this] { return _busy.load() == 0; });
      _callerSleeps = false;
    }
    _pBody = nullptr;
    return !_failed.load();
  }

 private:
  // How long a thread watches for the next loop, or the caller for the end of one, before it
  // sleeps: long enough for loops that follow at once, short, because on a busy machine a
  // thread that watches takes the core from one that works (with 200 us, reading took a tenth
  // longer there).
  static constexpr std::chrono::microseconds kWatch{20};

  // Whether `ready` held within kWatch; the clock is read only every few rounds.
  template <typename Ready>
  static bool WatchFor(const Ready& ready) {
    const auto until = std::chrono::steady_clock::now() + kWatch;
    for (;;) {
      for (int round = 0; round < 64; ++round) {
        if (ready()) return true;
        CpuRelax();
      }
      if (std::chrono::steady_clock::now() >= until) return ready();
    }
  }

  static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  void Share() {
    for (;;) {
      const size_t i = _next.fetch_add(1);
      if (i >= _count) return;
      if (_failed.load(std::memory_order_relaxed)) continue;
      try {
        (*_pBody)(i);
      } catch (const std::bad_alloc&) {
        _failed.store(true);
      } catch (const std::length_error&) {
        _failed.store(true);
      }
    }
  }

  // `seen`: the last loop before the thread started.
  void Work(uint64_t seen) {
    for (;;) {
      const auto next = [&] { return _stop.load() || _generation.load() != seen; };
      if (!WatchFor(next)) {
        std::unique_lock<std::mutex> lock(_mutex);
        ++_sleepers;
        _start.wait(lock, next);
        --_sleepers;
      }
      if (_stop.load()) return;
      seen = _generation.load();
      Share();
      if (_busy.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_callerSleeps) _done.notify_one();
      }
    }
  }

  std::vector<std::thread> _threads;
  std::mutex _mutex;
  std::condition_variable _start;
  std::condition_variable _done;
  // Set by the caller before a loop's generation is published, read by the threads after.
  const std::function<void(size_t)>* _pBody = nullptr;
  size_t _count = 0;
  std::atomic<size_t> _next{0};
  std::atomic<bool> _failed{false};
  std::atomic<size_t> _busy{0};
  std::atomic<uint64_t> _generation{0};
  std::atomic<bool> _stop{false};
  unsigned _sleepers = 0;      // threads waiting on _start; under _mutex
  bool _callerSleeps = false;  // the caller waits on _done; under _mutex
};

// One use of a name in a part; its text is in its shard's list (ShardName), and once interned
// in its entry.
struct Ref {
  NameTable::Entry* pEntry;  // once interned
  // Structure files: the tag of this use (StructureBuilder's); pair lists: the line, counted
  // from the part's first.
  uint32_t tag;
  uint8_t flags;
};

// A use of a name in a shard's list of a part: what interning reads, in the list itself, so
// that a shard's uses, spread over the part, cost one miss each instead of two in a row.
struct ShardName {
  static constexpr uint32_t kInScratch = uint32_t{1} << 31;  // in `offset`: from Part::scratch
  uint64_t hash;
  uint32_t offset;  // of the text in Part::text, or with kInScratch in Part::scratch
  uint32_t length;
  uint32_t ref;  // in Part::refs
  uint32_t tag;  // the use's, as in the Ref
};

constexpr uint8_t kFirstUse = 1;  // the first use of a new name
constexpr uint8_t kConflict = 2;  // the tag differs from that of the first use
constexpr uint8_t kEmpty = 4;     // an empty name, never interned

constexpr uint32_t kUnresolved = UINT32_MAX - 1;  // a rel line's type not known before the batch

enum class LineKind : uint8_t { kRel, kOrder, kType };

// A statement line of a part.
struct PartLine {
  uint32_t number;  // counted from the part's first line, from 1
  LineKind kind;
  uint32_t firstRef;
  uint32_t refCount;
  uint32_t type;              // rel: index of its type, or kUnresolved
  uint32_t firstToken;        // type: in Part::typeTokens
  uint32_t tokenCount;        // type
  std::string_view typeName;  // rel
  // Rel of a type unknown before the batch: where its relation name is in the shard lists.
  uint32_t nameShard;
  uint32_t nameAt;
};

// What interning found of a shard's names in a part of a structure file.
struct ShardTally {
  uint32_t firstUses = 0;
  uint32_t entityFirstUses = 0;
  uint32_t firstConflict = UINT32_MAX;  // the first use that contradicts the first, by Ref
};

struct Part {
  std::string_view text;
  uint32_t lineCount = 0;  // lines looked at: up to the bad one, or before the long one
  std::vector<PartLine> lines;
  std::vector<Ref> refs;
  std::vector<Token> typeTokens;
  std::vector<Token> lineTokens;
  std::string scratch;
  std::vector<uint32_t> serial;                 // type lines and unresolved rel lines
  std::vector<std::vector<ShardName>> byShard;  // per shard: its uses, in order
  std::vector<ShardTally> tallies;              // per shard, structure files
  uint32_t firstEmptyRef = UINT32_MAX;          // structure files: the first empty name
  // The first bad line the part found alone (0: none), its message.
  uint32_t badLine = 0;
  // Pair lists: whether a bad line was found, and whether for a NUL byte, which is told before
  // any other fault of its line; `badLine` then counts the line breaks before it in the part.
  bool hasBad = false;
  bool badIsNul = false;
  std::string badMessage;
  // Structure files: a line too long to tokenize at once, which the part stopped before, at
  // `consumed` in its text.
  bool stoppedBeforeLong = false;
  size_t consumed = 0;
  // Pair lists: where the part starts in the file's stream of names and lines.
  size_t refsBefore = 0;
  const Ref* pPartner = nullptr;  // the name before the first, when that one ends a pair
  uint32_t newlines = 0;
  // Count's results.
  uint32_t badUseLine = 0;  // 0: none
  uint32_t badUseRef = 0;
  uint32_t newNames = 0;
  uint32_t newEntities = 0;
  uint32_t relLines = 0;
  uint32_t inputCount = 0;
  // Settle's.
  uint32_t firstLine = 0;  // the file's line number of the part's first line
  uint32_t nameBase = 0;
  uint32_t entityBase = 0;
  uint32_t relBase = 0;
  uint32_t inputBase = 0;
};

// About how much text a thread takes in one batch: what a batch holds of tokens, some 20 bytes
// a byte of text for the densest, stays bounded.
constexpr size_t kPartBytes = size_t{256} << 10;

// The parts of a batch, cut at line breaks (structure files) or at any white space (pair lists).
void CutIntoParts(std::string_view text, size_t count, bool atAnySpace, std::vector<Part>& parts) {
  parts.resize(count);
  size_t start = 0;
  for (size_t p = 0; p < count; ++p) {
    size_t end = p + 1 == count ? text.size() : std::max(start, text.size() * (p + 1) / count);
    while (end < text.size()) {
      const char c = text[end++];
      if (c == '\n' || (atAnySpace && IsSpace(c))) break;
    }
    parts[p].text = text.substr(start, end - start);
    start = end;
  }
}

// Empties the part's shard lists, one per shard of the table.
void ClearUses(Part& part, const NameTable& names) {
  part.byShard.resize(names.ShardCount());
  for (std::vector<ShardName>& list : part.byShard) list.clear();
}

// Adds a Ref to `part`. Written in place, field by field: a whole Ref built aside and copied in
// made the copy wait on its own just-written fields.
void AddRef(Part& part, uint32_t tag, uint8_t flags) {
  Ref& ref = part.refs.emplace_back();
  ref.pEntry = nullptr;
  ref.tag = tag;
  ref.flags = flags;
}

// Where a use is in the shard lists of its part.
struct UseAt {
  uint32_t shard;
  uint32_t at;
};

// Adds the use of `text`, not empty, with tag `tag` to `part`: its Ref, and its entry in the list
// of its shard.
UseAt AddUse(Part& part, const NameTable& names, std::string_view text, uint32_t tag) {
  const uint32_t r = static_cast<uint32_t>(part.refs.size());
  AddRef(part, tag, 0);
  const uint64_t hash = names.Hash(text);
  // A part is far smaller than 2 GiB; a quoted name's unescaped text is in its scratch.
  const uintptr_t at = reinterpret_cast<uintptr_t>(text.data());
  const uintptr_t inText = at - reinterpret_cast<uintptr_t>(part.text.data());
  const uint32_t offset =
      inText < part.text.size()
          ? static_cast<uint32_t>(inText)
          : static_cast<uint32_t>(at - reinterpret_cast<uintptr_t>(part.scratch.data())) |
                ShardName::kInScratch;
  const uint32_t shard = names.ShardOf(hash);
  std::vector<ShardName>& list = part.byShard[shard];
  list.push_back(ShardName{hash, offset, static_cast<uint32_t>(text.size()), r, tag});
  return UseAt{shard, static_cast<uint32_t>(list.size() - 1)};
}

std::string_view TextOf(const Part& part, const ShardName& use) {
  const char* pFrom = use.offset & ShardName::kInScratch ? part.scratch.data() : part.text.data();
  return std::string_view(pFrom + (use.offset & ~ShardName::kInScratch), use.length);
}

// Loads ahead what interning the name at `k` of a shard's list of a part will read: a shard's
// names are spread over the part, so that their uses, their text, the slots and the entries
// are each a miss of their own, one stage after the other.
void PrefetchForIntern(const Part& part, const std::vector<ShardName>& list, size_t k,
                       const NameTable& names) {
  constexpr size_t kRefsAhead = 16;
  constexpr size_t kSlotsAhead = 16;
  constexpr size_t kEntriesAhead = 8;
  if (!kPrefetch) return;  // it reads the list ahead only to know what to load
  const size_t n = list.size();
  if (k + kRefsAhead < n) PrefetchRead(&part.refs[list[k + kRefsAhead].ref]);
  if (k + kSlotsAhead < n) names.PrefetchSlot(list[k + kSlotsAhead].hash);
  if (k + kEntriesAhead < n) {
    const ShardName& ahead = list[k + kEntriesAhead];
    const std::string_view text = TextOf(part, ahead);
    names.PrefetchEntry(text, ahead.hash);
    PrefetchRead(text.data());
  }
}

// Interns the names of shard `shard` of every part, in file order.
void InternShard(uint32_t shard, std::vector<Part>& parts, size_t partCount, NameTable& names,
                 bool checkTags) {
  for (size_t p = 0; p < partCount; ++p) {
    Part& part = parts[p];
    const std::vector<ShardName>& list = part.byShard[shard];
    const size_t n = list.size();
    ShardTally tally;
    for (size_t k = 0; k < n; ++k) {
      PrefetchForIntern(part, list, k, names);
      const ShardName& use = list[k];
      bool added = false;
      NameTable::Entry& entry = names.InternInShard(TextOf(part, use), use.hash, added);
      // Only written: the use's Ref was made on another thread, and waiting for it to be read
      // would hold every lookup up.
      Ref& ref = part.refs[use.ref];
      ref.pEntry = &entry;
      if (added) {
        entry.tag = checkTags ? use.tag : StructureBuilder::kEntityTag;
        ref.flags = kFirstUse;
        ++tally.firstUses;
        if (use.tag == StructureBuilder::kEntityTag) ++tally.entityFirstUses;
      } else if (checkTags && entry.tag != use.tag) {
        ref.flags = kConflict;
        tally.firstConflict = std::min(tally.firstConflict, use.ref);
      }
    }
    if (checkTags) part.tallies[shard] = tally;
  }
}

// What the reading of a batch found wrong: the earliest line, its message.
struct Bad {
  uint32_t line = 0;  // 0: nothing
  std::string message;
};

// Maps `rooms` in slices on the pool's threads at once: the page faults of the large arrays'
// new room, taken on the calling thread alone, would hold every thread up. The slices are
// aligned to what one page table covers, so that no two threads wait on the lock of the same
// one. Little room is mapped on the calling thread.
void MapRooms(WorkerPool& pool, const std::vector<Room>& rooms) {
  constexpr uintptr_t kSliceBytes = uintptr_t{2} << 20;
  struct Slice {
    uintptr_t from;
    uintptr_t to;
  };
  std::vector<Slice> slices;
  size_t total = 0;
  for (const Room& room : rooms) {
    total += room.bytes;
    const uintptr_t end = reinterpret_cast<uintptr_t>(room.p) + room.bytes;
    for (uintptr_t from = reinterpret_cast<uintptr_t>(room.p); from < end;) {
      const uintptr_t to = std::min(end, (from & ~(kSliceBytes - 1)) + kSliceBytes);
      slices.push_back(Slice{from, to});
      from = to;
    }
  }
  const auto map = [&](size_t i) {
    MapForWriting(reinterpret_cast<char*>(slices[i].from), slices[i].to - slices[i].from);
  };
  if (total < (size_t{1} << 20)) {
    for (size_t i = 0; i < slices.size(); ++i) map(i);
  } else if (!pool.Run(slices.size(), map)) {
    throw std::bad_alloc();
  }
}

// How many names, rel lines and listed entities there are, or are expected.
struct Counts {
  size_t names;
  size_t rels;
  size_t inputs;
};

// What a file of `fileBytes` holds in all at the density of its first `bytesDone`, and an
// eighth more: room for that is taken once, instead of growing and copying batch after batch.
// Nothing is expected of a stream (`fileBytes` 0), and never more than kMostGrowth times what
// there is: the size of a file (a sparse one, say) says nothing sure of what it declares.
Counts Expected(const Counts& now, uint64_t bytesDone, uint64_t fileBytes) {
  constexpr double kMostGrowth = 32;
  if (fileBytes <= bytesDone || bytesDone == 0) return Counts{0, 0, 0};
  const double scale = std::min(
      kMostGrowth, 1.125 * static_cast<double>(fileBytes) / static_cast<double>(bytesDone));
  const auto scaled = [scale](size_t n) { return static_cast<size_t>(n * scale) + 1; };
  return Counts{scaled(now.names), scaled(now.rels), scaled(now.inputs)};
}

// Room in the name index and the Structure's arrays for `c` in all, `expected` (Expected) in
// the end; their new pages are mapped on the pool's threads before the elements are set.
void GrowArrays(Structure& s, WorkerPool& pool, const Counts& c, const Counts& expected) {
  const MapRoom mapRoom = [&pool](char* p, size_t bytes) {
    MapRooms(pool, std::vector<Room>{Room{p, bytes}});
  };
  std::vector<Room> rooms;
  s.names.MakeIndexRoom(c.names, expected.names, mapRoom, rooms);
  MakeRoom(s.kinds, c.names, expected.names, mapRoom, rooms);
  MakeRoom(s.firstLine, c.names, expected.names, mapRoom, rooms);
  MakeRoom(s.firstRelationLine, c.names, expected.names, mapRoom, rooms);
  MakeRoom(s.relations, c.rels, expected.rels, mapRoom, rooms);
  MakeRoom(s.relationOfLine, c.rels, expected.rels, mapRoom, rooms);
  MakeRoom(s.relationType, c.rels, expected.rels, mapRoom, rooms);
  MakeRoom(s.relationFileLine, c.rels, expected.rels, mapRoom, rooms);
  MakeRoom(s.inputs, c.inputs, expected.inputs, mapRoom, rooms);
  MapRooms(pool, rooms);
  s.names.GrowIndex(c.names);
  s.kinds.resize(c.names);
  s.firstLine.resize(c.names);
  s.firstRelationLine.resize(c.names);
  s.relations.resize(c.rels);
  s.relationOfLine.resize(c.rels);
  s.relationType.resize(c.rels);
  s.relationFileLine.resize(c.rels);
  s.inputs.resize(c.inputs);
}

// Shards enough for the threads to share the interning: about two for each. More would even out
// the last round, but every shard is one more list that tokenizing writes to in each part and
// one more list that interning walks in each: with four for each, reading took longer.
unsigned ShardBits(unsigned threads) {
  unsigned bits = 0;
  while ((1u << bits) < 2 * threads && bits < 8) ++bits;
  return bits;
}

// Before a batch cut into `parts` parts: once a batch has more than one, the threads are
// started and the name table, while still empty, cut into shards. An input read as one part
// (a small one from a pipe) pays for neither.
void ShareWork(WorkerPool& pool, NameTable& names, size_t parts, unsigned threads,
               uint64_t fileBytes) {
  if (parts < 2) return;
  if (names.Size() == 0 && names.ShardCount() == 1) {
    names.SetShardBits(ShardBits(threads));
    // A name takes at least one byte of the file.
    names.ReserveSpace(fileBytes);
  }
  if (!pool.Started()) pool.Start(threads);
}

// --- Structure files -------------------------------------------------------------------------

class StructureBlocks {
 public:
  // `fileBytes`: the size of the file when it is a regular one, else 0.
  StructureBlocks(Structure& structure, const std::string& displayName, WorkerPool& pool,
                  const BlockReading& reading, uint64_t fileBytes)
      : _s(structure),
        _builder(structure),
        _displayName(displayName),
        _pool(pool),
        _reading(reading),
        _fileBytes(fileBytes) {}

  // Reads `chunk`, whole lines; false with `error` set when a line is bad.
  Error Read(std::string_view chunk, uint32_t& lineNumber, uint32_t& current) {
    while (!chunk.empty()) {
      current = lineNumber + 1;
      // A batch of whole lines, about kPartBytes a thread.
      size_t end = std::min(chunk.size(), _reading.threads * kPartBytes);
      if (end < chunk.size() && chunk[end - 1] != '\n') {
        const void* pBreak = std::memchr(chunk.data() + end, '\n', chunk.size() - end);
        end =
            pBreak == nullptr ? chunk.size() : static_cast<const char*>(pBreak) - chunk.data() + 1;
      }
      const std::string_view batch = chunk.substr(0, end);
      size_t count = std::min<size_t>(_reading.threads,
                                      std::max<size_t>(1, batch.size() / _reading.minPartBytes));
      ShareWork(_pool, _s.names, count, _reading.threads, _fileBytes);
      CutIntoParts(batch, count, false, _parts);
      size_t used = 0;  // parts read; the last may have stopped before a long line
      Error error = ReadBatch(count, lineNumber, used);
      if (error.Failed()) return error;
      const Part& last = _parts[used - 1];
      lineNumber = last.firstLine + last.lineCount - 1;
      size_t consumed = static_cast<size_t>(last.text.data() - chunk.data()) + last.text.size();
      if (last.stoppedBeforeLong) {
        // The long line, read alone a window at a time.
        size_t position = static_cast<size_t>(last.text.data() - chunk.data()) + last.consumed;
        const std::string_view line = NextLine(chunk, position);
        if (!CountLine(line, lineNumber)) return LineCountError(line, _displayName, lineNumber);
        current = lineNumber;
        error = _builder.RecordInWindows(line, lineNumber);
        if (error.Failed())
          return Error(ErrorKind::kInput, _displayName, lineNumber, error.Message());
        consumed = std::min(position, chunk.size());
      }
      chunk.remove_prefix(consumed);
    }
    return Error();
  }

 private:
  Error ReadBatch(size_t count, uint32_t lineNumber, size_t& used) {
    TokenizeParts(count);
    used = UsedParts(count);
    Error error = NumberPartLines(used, lineNumber);
    if (error.Failed()) return error;
    Bad bad;
    Declare(used, bad);
    InternParts(used);
    for (size_t p = 0; p < used; ++p) Count(_parts[p]);
    FindFirstBad(used, bad);
    if (bad.line != 0) return Error(ErrorKind::kInput, _displayName, bad.line, bad.message);
    PlaceParts(used);
    if (!_pool.Run(used, [&](size_t p) { Number(_parts[p]); })) throw std::bad_alloc();
    if (!_pool.Run(used, [&](size_t p) { Fill(_parts[p]); })) throw std::bad_alloc();
    return Error();
  }

  void TokenizeParts(size_t count) {
    if (!_pool.Run(count, [&](size_t p) { Tokenize(_parts[p]); })) throw std::bad_alloc();
  }

  // Parts after the first that stopped early hold only later lines.
  size_t UsedParts(size_t count) const {
    for (size_t p = 0; p < count; ++p) {
      if (_parts[p].badLine != 0 || _parts[p].stoppedBeforeLong) return p + 1;
    }
    return count;
  }

  // Gives each used part the file line of its first line.
  Error NumberPartLines(size_t used, uint32_t lineNumber) {
    uint32_t first = lineNumber + 1;
    for (size_t p = 0; p < used; ++p) {
      Part& part = _parts[p];
      if (static_cast<uint64_t>(first) + part.lineCount >= UINT32_MAX)
        return Error(ErrorKind::kInput, _displayName, 0, "too many lines");
      part.firstLine = first;
      first += part.lineCount;
    }
    return Error();
  }

  void InternParts(size_t used) {
    NameTable& names = _s.names;
    if (!_pool.Run(names.ShardCount(), [&](size_t shard) {
          InternShard(static_cast<uint32_t>(shard), _parts, used, names, true);
        }))
      throw std::bad_alloc();
  }

  // Settles on the first bad line of all: the first bad use of a name, and the first line
  // that stopped a part, against what Declare found.
  void FindFirstBad(size_t used, Bad& bad) const {
    for (size_t p = 0; p < used; ++p) {
      const Part& part = _parts[p];
      if (part.badUseLine != 0) {
        const uint32_t line = part.firstLine + part.badUseLine - 1;
        if (bad.line == 0 || line < bad.line) {
          bad.line = line;
          bad.message = BadUseMessage(part.refs[part.badUseRef], p);
        }
        break;
      }
    }
    for (size_t p = 0; p < used; ++p) {
      const Part& part = _parts[p];
      if (part.badLine == 0) continue;
      const uint32_t line = part.firstLine + part.badLine - 1;
      if (bad.line == 0 || line < bad.line) {
        bad.line = line;
        bad.message = part.badMessage;
      }
      break;
    }
  }

  // Where each part's new names, relations and inputs go, in part order, and room for them.
  void PlaceParts(size_t used) {
    NameTable& names = _s.names;
    uint32_t nameCount = names.Size();
    uint32_t relCount = static_cast<uint32_t>(_s.relations.size());
    uint32_t inputCount = static_cast<uint32_t>(_s.inputs.size());
    for (size_t p = 0; p < used; ++p) {
      Part& part = _parts[p];
      part.nameBase = nameCount;
      part.relBase = relCount;
      part.inputBase = inputCount;
      nameCount += part.newNames;
      relCount += part.relLines;
      inputCount += part.inputCount;
      _s.entityCount += part.newEntities;
      _s.relationCount += part.newNames - part.newEntities;
      _bytesDone += part.text.size();
    }
    const Counts counts{nameCount, relCount, inputCount};
    GrowArrays(_s, _pool, counts, Expected(counts, _bytesDone, _fileBytes));
  }

  void Tokenize(Part& part) {
    StartPart(part);
    char* pOut = &part.scratch[0];
    StructureBuilder::RecentTypes recentTypes;
    size_t position = 0;
    uint32_t number = 0;
    while (position < part.text.size()) {
      const size_t start = position;
      const std::string_view line = NextLine(part.text, position);
      if (line.size() > StructureBuilder::kLongLineBytes) {
        part.stoppedBeforeLong = true;
        part.consumed = start;
        break;
      }
      ++number;
      if (!TokenizeLine(part, line, number, pOut, recentTypes)) break;
    }
    part.lineCount = number;
  }

  // Clears what the part's last batch left, and makes room for its tokens' bytes.
  void StartPart(Part& part) const {
    part.lines.clear();
    part.refs.clear();
    part.typeTokens.clear();
    part.serial.clear();
    part.badLine = 0;
    part.badMessage.clear();
    part.stoppedBeforeLong = false;
    part.consumed = 0;
    if (part.scratch.size() < part.text.size()) part.scratch.resize(part.text.size());
    ClearUses(part, _s.names);
    part.tallies.resize(_s.names.ShardCount());
    part.firstEmptyRef = UINT32_MAX;
    part.relLines = 0;
    part.inputCount = 0;
  }

  // What is wrong with a statement of `count` tokens beginning with `keyword`, if anything.
  static Error CheckShape(std::string_view keyword, size_t count) {
    if (keyword == "rel") return count != 5 ? StructureBuilder::RelTokenCount(count - 1) : Error();
    if (keyword == "order") return count < 2 ? StructureBuilder::OrderNeedsEntity() : Error();
    if (keyword != "type") return StructureBuilder::UnknownStatement(keyword);
    return Error();
  }

  // Adds line `number` of the part, `line`, to its lines and names; false, with the part
  // stopped there, when the line is bad.
  bool TokenizeLine(Part& part, std::string_view line, uint32_t number, char*& pOut,
                    StructureBuilder::RecentTypes& recentTypes) {
    std::vector<Token>& tokens = part.lineTokens;
    tokens.clear();
    Error bad = plmorder::Tokenize(line, tokens, pOut);
    const size_t count = tokens.size();
    if (!bad.Failed() && count == 0) return true;
    const std::string_view keyword = bad.Failed() ? std::string_view() : tokens[0].text;
    if (!bad.Failed()) bad = CheckShape(keyword, count);
    if (bad.Failed()) {
      Stop(part, number, bad.Message());
      return false;
    }
    // Written in place, field by field: a whole entry built aside and copied in made the copy
    // wait on its own just-written fields.
    PartLine& entry = part.lines.emplace_back();
    entry.number = number;
    entry.firstRef = static_cast<uint32_t>(part.refs.size());
    if (keyword == "rel") {
      entry.kind = LineKind::kRel;
      ++part.relLines;
      AddRelLine(part, tokens, entry, recentTypes);
    } else if (keyword == "order") {
      entry.kind = LineKind::kOrder;
      entry.refCount = static_cast<uint32_t>(count - 1);
      part.inputCount += entry.refCount;
      for (size_t k = 1; k < count; ++k) AddRef(part, tokens[k], StructureBuilder::kEntityTag);
    } else {
      entry.kind = LineKind::kType;
      entry.refCount = 0;
      entry.firstToken = static_cast<uint32_t>(part.typeTokens.size());
      entry.tokenCount = static_cast<uint32_t>(count);
      part.typeTokens.insert(part.typeTokens.end(), tokens.begin(), tokens.end());
      part.serial.push_back(static_cast<uint32_t>(part.lines.size() - 1));
    }
    return true;
  }

  // The names of a rel line of five tokens; a type unknown before the batch is looked up
  // again in file order, by Declare.
  void AddRelLine(Part& part, const std::vector<Token>& tokens, PartLine& entry,
                  StructureBuilder::RecentTypes& recentTypes) {
    const uint32_t found = _builder.FindType(tokens[2].text, recentTypes);
    const uint32_t type = found == NameTable::kNone ? kUnresolved : found;
    entry.type = type;
    entry.typeName = tokens[2].text;
    entry.refCount = 3;
    const UseAt name = AddRef(part, tokens[1], type);
    AddRef(part, tokens[3], StructureBuilder::kEntityTag);
    AddRef(part, tokens[4], StructureBuilder::kEntityTag);
    if (type != kUnresolved) return;
    part.serial.push_back(static_cast<uint32_t>(part.lines.size() - 1));
    entry.nameShard = name.shard;
    entry.nameAt = name.at;
  }

  static void Stop(Part& part, uint32_t number, std::string message) {
    part.badLine = number;
    part.badMessage = std::move(message);
  }

  // The use of `token`'s name, with its entry in its shard's list (an empty name has none).
  UseAt AddRef(Part& part, const Token& token, uint32_t tag) const {
    if (!token.text.empty()) return AddUse(part, _s.names, token.text, tag);
    if (part.firstEmptyRef == UINT32_MAX)
      part.firstEmptyRef = static_cast<uint32_t>(part.refs.size());
    plmorder::AddRef(part, tag, kEmpty);
    return UseAt{0, 0};
  }

  // Declares the type lines in file order and looks up the types of the rel lines that named
  // a type unknown before the batch, stopping at the first bad one.
  void Declare(size_t used, Bad& bad) {
    for (size_t p = 0; p < used; ++p) {
      Part& part = _parts[p];
      for (uint32_t index : part.serial) {
        PartLine& line = part.lines[index];
        const uint32_t number = part.firstLine + line.number - 1;
        if (line.kind == LineKind::kType) {
          const Error error =
              _builder.Type(Statement{&part.typeTokens[line.firstToken], line.tokenCount}, number);
          if (error.Failed()) {
            bad.line = number;
            bad.message = error.Message();
            return;
          }
          continue;
        }
        const uint32_t type = _builder.FindType(line.typeName);
        if (type == NameTable::kNone) {
          bad.line = number;
          bad.message = StructureBuilder::UnknownType(line.typeName).Message();
          return;
        }
        line.type = type;
        SetTag(part, line, type);
      }
    }
  }

  // Gives the relation name of rel line `line` of `part` the tag `tag`, in its Ref and in its
  // shard's list.
  static void SetTag(Part& part, const PartLine& line, uint32_t tag) {
    Ref& ref = part.refs[line.firstRef];
    ref.tag = tag;
    if (!(ref.flags & kEmpty)) part.byShard[line.nameShard][line.nameAt].tag = tag;
  }

  // The part's new names and its first bad use, from what interning its shards found (its rel
  // lines and entities to order were counted as it was tokenized).
  static void Count(Part& part) {
    part.badUseLine = 0;
    part.newNames = 0;
    part.newEntities = 0;
    uint32_t bad = part.firstEmptyRef;
    for (const ShardTally& tally : part.tallies) {
      part.newNames += tally.firstUses;
      part.newEntities += tally.entityFirstUses;
      bad = std::min(bad, tally.firstConflict);
    }
    if (bad == UINT32_MAX) return;
    // The line that holds it: the last one that starts at or before it, as every later line
    // starts after it.
    const auto after =
        std::upper_bound(part.lines.begin(), part.lines.end(), bad,
                         [](uint32_t r, const PartLine& line) { return r < line.firstRef; });
    part.badUseLine = after[-1].number;
    part.badUseRef = bad;
  }

  // The message of a bad use: an empty name, or one that contradicts its first use.
  std::string BadUseMessage(const Ref& ref, size_t partIndex) const {
    if (ref.flags & kEmpty) return StructureBuilder::EmptyName().Message();
    const NameTable::Entry& entry = *ref.pEntry;
    uint32_t earlierLine = 0;
    if (entry.index != NameTable::kNone) {
      earlierLine = _s.firstLine[entry.index];
    } else {
      // First used in this batch: the first use is the one marked, in an earlier line.
      for (size_t p = 0; p <= partIndex && earlierLine == 0; ++p) {
        const Part& other = _parts[p];
        for (const PartLine& line : other.lines) {
          if (line.kind == LineKind::kType) continue;
          for (uint32_t r = line.firstRef; r < line.firstRef + line.refCount; ++r) {
            if (other.refs[r].pEntry == &entry && (other.refs[r].flags & kFirstUse)) {
              earlierLine = other.firstLine + line.number - 1;
              break;
            }
          }
          if (earlierLine != 0) break;
        }
      }
    }
    return _builder.Conflict(entry.Name(), ref.tag, entry.tag, earlierLine).Message();
  }

  void Number(Part& part) {
    NameTable& names = _s.names;
    uint32_t index = part.nameBase;
    uint32_t relLine = part.relBase;
    for (const PartLine& line : part.lines) {
      if (line.kind == LineKind::kType) continue;
      const uint32_t number = part.firstLine + line.number - 1;
      for (uint32_t r = line.firstRef; r < line.firstRef + line.refCount; ++r) {
        const Ref& ref = part.refs[r];
        if (!(ref.flags & kFirstUse)) continue;
        names.Place(index, *ref.pEntry);
        const bool relation = ref.tag != StructureBuilder::kEntityTag;
        _s.kinds[index] = relation ? NameKind::kRelation : NameKind::kEntity;
        _s.firstLine[index] = number;
        _s.firstRelationLine[index] = relation ? relLine : NameTable::kNone;
        ++index;
      }
      if (line.kind == LineKind::kRel) ++relLine;
    }
  }

  void Fill(Part& part) {
    constexpr size_t kAhead = 8;
    uint32_t relLine = part.relBase;
    uint32_t input = part.inputBase;
    const size_t refCount = part.refs.size();
    for (const PartLine& line : part.lines) {
      if (line.kind == LineKind::kType) continue;
      const Ref* pRefs = &part.refs[line.firstRef];
      if (kPrefetch && line.firstRef + kAhead < refCount)
        PrefetchRead(part.refs[line.firstRef + kAhead].pEntry);
      if (line.kind == LineKind::kRel) {
        _s.relationOfLine[relLine] = pRefs[0].pEntry->index;
        _s.relations[relLine] = RelationLine{pRefs[1].pEntry->index, pRefs[2].pEntry->index};
        _s.relationType[relLine] = line.type;
        _s.relationFileLine[relLine] = part.firstLine + line.number - 1;
        ++relLine;
        if (kPrefetch && line.firstRef + 3 + kAhead < refCount) {
          PrefetchRead(part.refs[line.firstRef + 1 + kAhead].pEntry);
          PrefetchRead(part.refs[line.firstRef + 2 + kAhead].pEntry);
        }
      } else {
        for (uint32_t k = 0; k < line.refCount; ++k) {
          if (kPrefetch && line.firstRef + k + kAhead < refCount)
            PrefetchRead(part.refs[line.firstRef + k + kAhead].pEntry);
          _s.inputs[input++] = pRefs[k].pEntry->index;
        }
      }
    }
  }

  Structure& _s;
  StructureBuilder _builder;
  const std::string& _displayName;
  WorkerPool& _pool;
  const BlockReading& _reading;
  const uint64_t _fileBytes;
  uint64_t _bytesDone = 0;  // of the batches numbered so far
  std::vector<Part> _parts;
};

// --- Pair lists --------------------------------------------------------------------------------

class PairBlocks {
 public:
  PairBlocks(Structure& structure, const std::string& displayName, WorkerPool& pool,
             const BlockReading& reading, uint64_t fileBytes)
      : _s(structure),
        _displayName(displayName),
        _pool(pool),
        _reading(reading),
        _fileBytes(fileBytes) {
    for (const char* name : kAggregationTypeNames) _s.types.push_back(AggregationType(name));
  }

  // Reads `chunk`, whole lines, a batch at a time.
  Error Read(std::string_view chunk, uint32_t& lineNumber, uint32_t& current) {
    // A line too long is told once the lines before it are read: only a chunk longer than the
    // limit can hold one.
    std::string_view tooLong;
    if (chunk.size() > kMaxLineBytes) {
      size_t position = 0;
      while (position < chunk.size()) {
        const size_t start = position;
        const std::string_view line = NextLine(chunk, position);
        if (line.size() > kMaxLineBytes) {
          tooLong = line;
          chunk = chunk.substr(0, start);
          break;
        }
      }
    }
    const size_t batchBytes = _reading.threads * kPartBytes;
    while (!chunk.empty()) {
      current = lineNumber + 1;
      // A batch ends after white space; a name longer than a batch makes it longer.
      size_t end = std::min(chunk.size(), batchBytes);
      while (end < chunk.size() && !IsSpace(chunk[end - 1]) && chunk[end - 1] != '\n') ++end;
      const std::string_view batch = chunk.substr(0, end);
      const size_t wanted = std::min<size_t>(
          _reading.threads, std::max<size_t>(1, batch.size() / _reading.minPartBytes));
      ShareWork(_pool, _s.names, wanted, _reading.threads, _fileBytes);
      // Each part stores its "pair N" names in the arena of the shard of its own number (Number),
      // so a batch has no more parts than the table has shards: more threads than shards, or a
      // table left whole by a first batch read as one part, would share an arena.
      const size_t count = std::min<size_t>(wanted, _s.names.ShardCount());
      CutIntoParts(batch, count, true, _parts);
      const Error error = ReadBatch(count, lineNumber);
      if (error.Failed()) return error;
      chunk.remove_prefix(end);
    }
    if (!tooLong.empty() && !CountLine(tooLong, lineNumber))
      return LineCountError(tooLong, _displayName, lineNumber);
    return Error();
  }

  // An error naming the name left without a partner at the end of the list.
  Error Finish() const {
    if (!_havePending) return Error();
    return Error(ErrorKind::kInput, _displayName, _pendingLine,
                 UnpairedName(_pending.pEntry->Name()));
  }

 private:
  Error ReadBatch(size_t count, uint32_t& lineNumber) {
    if (!_pool.Run(count, [&](size_t p) { Tokenize(_parts[p]); })) throw std::bad_alloc();
    uint32_t first = lineNumber + 1;
    const Error error = NumberPartLines(count, first);
    if (error.Failed()) return error;
    const size_t refs = LinkParts(count);
    InternParts(count);
    if (!_pool.Run(count, [&](size_t p) { Count(_parts[p]); })) throw std::bad_alloc();
    PlaceParts(count);
    if (!_pool.Run(count, [&](size_t p) { Number(_parts[p]); })) throw std::bad_alloc();
    if (!_pool.Run(count, [&](size_t p) { Fill(_parts[p]); })) throw std::bad_alloc();
    KeepPending(count, refs);
    lineNumber = first - 1;
    return Error();
  }

  // Gives each part the file line of its first line, `first` being that of the batch, and
  // leaves `first` after the batch; then tells the first bad line, a NUL byte before a long
  // name on the same line.
  Error NumberPartLines(size_t count, uint32_t& first) {
    uint32_t badLine = 0;
    bool badNul = false;
    for (size_t p = 0; p < count; ++p) {
      Part& part = _parts[p];
      if (static_cast<uint64_t>(first) + part.newlines >= UINT32_MAX)
        return Error(ErrorKind::kInput, _displayName, 0, "too many lines");
      part.firstLine = first;
      if (part.hasBad) {
        const uint32_t line = first + part.badLine;
        if (badLine == 0 || (line == badLine && part.badIsNul && !badNul)) {
          badLine = line;
          badNul = part.badIsNul;
        }
      }
      first += part.newlines;
    }
    if (badLine != 0)
      return Error(ErrorKind::kInput, _displayName, badLine,
                   badNul ? std::string("NUL byte") : NameTooLong());
    return Error();
  }

  // Where each part starts in the stream of names, and the name a part's first one pairs
  // with; the names read so far, this batch's included.
  size_t LinkParts(size_t count) {
    size_t refs = _refsSoFar;
    const Ref* pLast = _havePending ? &_pending : nullptr;
    for (size_t p = 0; p < count; ++p) {
      Part& part = _parts[p];
      part.refsBefore = refs;
      part.pPartner = refs % 2 == 1 ? pLast : nullptr;
      refs += part.refs.size();
      if (!part.refs.empty()) pLast = &part.refs.back();
    }
    return refs;
  }

  void InternParts(size_t count) {
    NameTable& names = _s.names;
    if (!_pool.Run(names.ShardCount(), [&](size_t shard) {
          InternShard(static_cast<uint32_t>(shard), _parts, count, names, false);
        }))
      throw std::bad_alloc();
  }

  // Where each part's new names, entities and relations go, in part order, and room for them.
  void PlaceParts(size_t count) {
    NameTable& names = _s.names;
    uint32_t nameCount = names.Size();
    uint32_t entityCount = static_cast<uint32_t>(_s.inputs.size());
    uint32_t relCount = static_cast<uint32_t>(_s.relations.size());
    for (size_t p = 0; p < count; ++p) {
      Part& part = _parts[p];
      part.nameBase = nameCount;
      part.entityBase = entityCount;
      part.relBase = relCount;
      nameCount += part.newNames;
      entityCount += part.newEntities;
      relCount += part.relLines;
      _bytesDone += part.text.size();
    }
    _s.entityCount = entityCount;
    _s.relationCount = relCount;
    const Counts counts{nameCount, relCount, entityCount};
    GrowArrays(_s, _pool, counts, Expected(counts, _bytesDone, _fileBytes));
  }

  // Keeps the name left without a partner, `refs` names having been read, for the next batch.
  void KeepPending(size_t count, size_t refs) {
    _refsSoFar = refs;
    _havePending = refs % 2 == 1;
    if (_havePending) {
      for (size_t p = count; p-- > 0;) {
        if (_parts[p].refs.empty()) continue;
        _pending = _parts[p].refs.back();
        _pendingLine = _parts[p].firstLine + _pending.tag;
        break;
      }
    }
  }

  void Tokenize(Part& part) {
    part.refs.clear();
    ClearUses(part, _s.names);
    part.hasBad = false;
    part.badLine = 0;
    part.badIsNul = false;
    const std::string_view text = part.text;
    const size_t n = text.size();
    uint32_t line = 0;  // line breaks before, in the part
    size_t i = 0;
    // A NUL byte makes its whole line bad, before any name on it is looked at.
    size_t checkedTo = 0;
    while (i < n) {
      if (i >= checkedTo) {
        const void* pBreak = std::memchr(text.data() + i, '\n', n - i);
        const size_t end = pBreak == nullptr ? n : static_cast<const char*>(pBreak) - text.data();
        if (std::memchr(text.data() + i, '\0', end - i) != nullptr) {
          part.hasBad = true;
          part.badIsNul = true;
          break;
        }
        checkedTo = end + 1;
      }
      const char c = text[i];
      if (c == '\n') {
        ++line;
        ++i;
        continue;
      }
      if (IsSpace(c)) {
        ++i;
        continue;
      }
      const size_t start = i;
      while (i < n && !IsSpace(text[i]) && text[i] != '\n') ++i;
      if (i - start > NameTable::kMaxNameBytes) {
        part.hasBad = true;
        break;
      }
      AddUse(part, _s.names, text.substr(start, i - start), line);
    }
    part.badLine = line;
    // The later parts' lines are counted from this one's line breaks, all of them.
    if (part.hasBad) line += static_cast<uint32_t>(std::count(text.begin() + i, text.end(), '\n'));
    part.newlines = line;
  }

  // Whether the name at `r` of `part` ends a pair of two different names.
  static bool EndsPair(const Part& part, size_t r, const Ref*& pPartner) {
    if ((part.refsBefore + r) % 2 == 0) return false;
    pPartner = r == 0 ? part.pPartner : &part.refs[r - 1];
    return pPartner->pEntry != part.refs[r].pEntry;
  }

  void Count(Part& part) {
    part.newNames = 0;
    part.newEntities = 0;
    part.relLines = 0;
    const Ref* pPartner = nullptr;
    for (size_t r = 0; r < part.refs.size(); ++r) {
      if (part.refs[r].flags & kFirstUse) ++part.newEntities;
      if (EndsPair(part, r, pPartner)) ++part.relLines;
    }
    part.newNames = part.newEntities + part.relLines;
  }

  void Number(Part& part) {
    NameTable& names = _s.names;
    uint32_t index = part.nameBase;
    uint32_t entity = part.entityBase;
    uint32_t relLine = part.relBase;
    const Ref* pPartner = nullptr;
    const uint32_t shard = static_cast<uint32_t>(&part - _parts.data());
    for (size_t r = 0; r < part.refs.size(); ++r) {
      const Ref& ref = part.refs[r];
      if (ref.flags & kFirstUse) {
        names.Place(index, *ref.pEntry);
        _s.kinds[index] = NameKind::kEntity;
        _s.firstLine[index] = part.firstLine + ref.tag;
        _s.firstRelationLine[index] = NameTable::kNone;
        _s.inputs[entity++] = index;
        ++index;
      }
      if (!EndsPair(part, r, pPartner)) continue;
      // "pair N": no name of a pair list holds a space.
      char id[32];
      const int length = std::snprintf(id, sizeof id, "pair %u", relLine + 1);
      NameTable::Entry& relation =
          names.StoreApart(shard, std::string_view(id, static_cast<size_t>(length)));
      names.Place(index, relation);
      const uint32_t partnerLine = PartnerLine(part, r);
      _s.kinds[index] = NameKind::kRelation;
      _s.firstLine[index] = partnerLine;
      _s.firstRelationLine[index] = relLine;
      _s.relationOfLine[relLine] = index;
      _s.relationType[relLine] = 0;
      _s.relationFileLine[relLine] = partnerLine;
      ++index;
      ++relLine;
    }
  }

  // The line of the name the name at `r` pairs with.
  uint32_t PartnerLine(const Part& part, size_t r) const {
    if (r > 0) return part.firstLine + part.refs[r - 1].tag;
    if (part.pPartner == &_pending) return _pendingLine;
    for (const Part& other : _parts) {
      if (!other.refs.empty() && &other.refs.back() == part.pPartner)
        return other.firstLine + part.pPartner->tag;
    }
    return 0;
  }

  void Fill(Part& part) {
    uint32_t relLine = part.relBase;
    const Ref* pPartner = nullptr;
    for (size_t r = 0; r < part.refs.size(); ++r) {
      if (!EndsPair(part, r, pPartner)) continue;
      RelationLine& line = _s.relations[relLine++];
      line.aggregating = pPartner->pEntry->index;
      line.aggregated = part.refs[r].pEntry->index;
    }
  }

  Structure& _s;
  const std::string& _displayName;
  WorkerPool& _pool;
  const BlockReading& _reading;
  const uint64_t _fileBytes;
  uint64_t _bytesDone = 0;  // of the batches numbered so far
  std::vector<Part> _parts;
  size_t _refsSoFar = 0;
  bool _havePending = false;
  Ref _pending{};  // the name left without a partner by the batches so far
  uint32_t _pendingLine = 0;
};

// --- The file's chunks ---------------------------------------------------------------------------

// Reads a regular file for a ChunkReader, each block by the pool's threads at once, each its
// slice at its place in the file: copying a block from the system's cache on the calling thread
// alone would hold every thread up, block after block. The file's offset moves on block by block
// as a sequential read would move it, for whoever watches it (the progress line).
class SharedFileFiller : public ChunkFiller {
 public:
  // `offset`: where the reading starts in the file; `fileBytes`: its size when the reading
  // starts, for cutting the blocks into slices; `minSlice`: the smallest slice worth a thread.
  SharedFileFiller(int fd, uint64_t offset, uint64_t fileBytes, size_t minSlice, WorkerPool& pool)
      : _fd(fd),
        _offset(offset),
        _fileBytes(fileBytes),
        _minSlice(std::max<size_t>(1, minSlice)),
        _pool(pool) {}

  // Reads into `p` as much as the file held when the reading started, in at most a slice for
  // each thread; a slice that comes back short ends the file.
  bool Read(char* p, size_t room, size_t& got, bool& ended, int& error) override {
    const uint64_t left = _fileBytes > _offset ? _fileBytes - _offset : 0;
    // What the file had left, or once that is read, some more to find its end (or what was
    // added since).
    const size_t span = static_cast<size_t>(std::min<uint64_t>(room, left > 0 ? left : kLookBytes));
    const size_t most = std::max<size_t>(1, span / _minSlice);
    const size_t count = std::min<size_t>(std::max<size_t>(1, _pool.Threads()), most);
    _slices.clear();
    for (size_t i = 0; i < count; ++i) {
      const size_t from = span * i / count;
      const size_t to = span * (i + 1) / count;
      _slices.push_back(Slice{p + from, _offset + from, to - from});
    }
    if (count == 1) {
      ReadSlice(_slices[0]);
    } else if (!_pool.Run(count, [this](size_t i) { ReadSlice(_slices[i]); })) {
      throw std::bad_alloc();
    }
    got = 0;
    for (const Slice& slice : _slices) {
      if (slice.error != 0) {
        error = slice.error;
        return false;
      }
      got += slice.got;
      if (slice.got < slice.bytes) {
        ended = true;
        break;
      }
    }
    _offset += got;
    lseek(_fd, static_cast<off_t>(_offset), SEEK_SET);
    return true;
  }

 private:
  struct Slice {
    char* p;
    uint64_t offset;
    size_t bytes;
    size_t got = 0;
    int error = 0;
  };

  // Reads `slice` whole, or up to the end of the file.
  void ReadSlice(Slice& slice) const {
    while (slice.got < slice.bytes) {
      const ssize_t got = pread(_fd, slice.p + slice.got, slice.bytes - slice.got,
                                static_cast<off_t>(slice.offset + slice.got));
      if (got > 0) {
        slice.got += static_cast<size_t>(got);
      } else if (got == 0) {
        return;
      } else if (errno != EINTR) {
        slice.error = errno != 0 ? errno : EIO;
        return;
      }
    }
  }

  static constexpr uint64_t kLookBytes = uint64_t{64} << 10;

  const int _fd;
  uint64_t _offset;
  const uint64_t _fileBytes;
  const size_t _minSlice;
  WorkerPool& _pool;
  std::vector<Slice> _slices;
};

// The chunks of the input: a regular file's read by the pool's threads, a stream's by a
// ChunkReader on the calling thread.
class ChunkSource {
 public:
  ChunkSource(std::FILE* file, const BlockReading& reading, WorkerPool& pool)
      : _pFiller(SharedFiller(file, reading, pool)),
        _chunks(file, BlockBytes(reading), _pFiller.get()) {}

  ChunkReader::Status Next(std::string_view& chunk) { return _chunks.Next(chunk); }

  // As Finished() for a ChunkReader.
  Error Finish(ChunkReader::Status status, const std::string& displayName,
               uint32_t lineNumber) const {
    return Finished(status, _chunks, displayName, lineNumber);
  }

 private:
  static size_t BlockBytes(const BlockReading& reading) {
    return std::max(1u, reading.threads) * ChunkReader::kBlockBytes;
  }
  // A filler for a regular file whose offset is known, with the pool started; else none.
  static std::unique_ptr<SharedFileFiller> SharedFiller(std::FILE* file,
                                                        const BlockReading& reading,
                                                        WorkerPool& pool) {
    const uint64_t fileBytes = RegularFileBytes(file);
    const off_t offset = fileBytes > 0 ? ftello(file) : -1;
    if (offset < 0) return nullptr;
    pool.Start(std::max(1u, reading.threads));
    return std::make_unique<SharedFileFiller>(fileno(file), static_cast<uint64_t>(offset),
                                              fileBytes, reading.minPartBytes, pool);
  }

  std::unique_ptr<SharedFileFiller> _pFiller;
  ChunkReader _chunks;
};

Error FinishBlocks(const StructureBlocks&) { return Error(); }
Error FinishBlocks(const PairBlocks& blocks) { return blocks.Finish(); }

template <typename Blocks>
Error ReadInBlocks(std::FILE* file, const std::string& displayName, Structure& structure,
                   uint32_t& current, const BlockReading& reading) {
  current = 1;
  // Started by the first batch that it can share (ShareWork), or to read a regular file.
  WorkerPool pool;
  Blocks blocks(structure, displayName, pool, reading, RegularFileBytes(file));
  ChunkSource reader(file, reading, pool);
  uint32_t lineNumber = 0;
  std::string_view chunk;
  for (;;) {
    current = lineNumber + 1;
    const ChunkReader::Status status = reader.Next(chunk);
    if (status != ChunkReader::Status::kChunk) {
      const Error error = reader.Finish(status, displayName, lineNumber);
      return error.Failed() ? error : FinishBlocks(blocks);
    }
    const Error error = blocks.Read(chunk, lineNumber, current);
    if (error.Failed()) return error;
  }
}

// Whether `file` is a regular file that would make a single part: the sequential reader then
// reads it, to the same result, without threads or a name table cut into shards.
bool MakesOnePart(std::FILE* file, const BlockReading& reading) {
  const uint64_t bytes = RegularFileBytes(file);
  return bytes > 0 && bytes < 2 * uint64_t{reading.minPartBytes};
}

}  // namespace

Error ReadStructureInBlocks(std::FILE* file, const std::string& displayName, Structure& structure,
                            uint32_t& line, const BlockReading& reading) {
  if (MakesOnePart(file, reading)) return ReadStructure(file, displayName, structure, line);
  return ReadInBlocks<StructureBlocks>(file, displayName, structure, line, reading);
}

Error ReadPairsInBlocks(std::FILE* file, const std::string& displayName, Structure& structure,
                        uint32_t& line, const BlockReading& reading) {
  if (MakesOnePart(file, reading)) return ReadPairs(file, displayName, structure, line);
  return ReadInBlocks<PairBlocks>(file, displayName, structure, line, reading);
}

}  // namespace plmorder
