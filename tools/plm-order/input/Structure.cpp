// The aggregation types and what is given back once a file is read.

#include "input/Structure.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "util/Memory.h"

namespace plmorder {

const char* const kAggregationTypeNames[3] = {"Proposed Activities", "Realized Activities",
                                              "ParameterAggregation"};

TypeInfo AggregationType(const char* name) {
  TypeInfo type;
  type.name = name;
  type.isRelation = true;
  type.nature = 4;
  type.aggregation = true;
  return type;
}

uint32_t NextRelationName(const Structure& structure, uint32_t name) {
  const size_t count = structure.kinds.size();
  for (size_t n = name == NameTable::kNone ? 0 : size_t{name} + 1; n < count; ++n)
    if (structure.kinds[n] == NameKind::kRelation) return static_cast<uint32_t>(n);
  return NameTable::kNone;
}

namespace {

// The lines that repeat an ID, from the first line of every relation name, which then goes.
void KeepRepeats(Structure& structure) {
  if (structure.firstRelationLine.empty()) return;
  size_t count = 0;
  for (size_t i = 0; i < structure.relations.size(); ++i)
    count += structure.firstRelationLine[structure.relationOfLine[i]] != i ? 1 : 0;
  std::vector<RepeatLine> repeats;
  repeats.reserve(count);
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    const uint32_t first = structure.firstRelationLine[structure.relationOfLine[i]];
    if (first != i) repeats.push_back(RepeatLine{static_cast<uint32_t>(i), first});
  }
  structure.repeats.swap(repeats);
  std::vector<uint32_t>().swap(structure.firstRelationLine);
}

// Whether the k-th line that repeats no ID names the k-th relation name, for every k, and no
// relation name is left over: then the names' kinds tell each line's relation.
bool RelationNamesFollowLines(const Structure& structure) {
  const RepeatLine* pRepeat = structure.repeats.data();
  const RepeatLine* pEnd = pRepeat + structure.repeats.size();
  uint32_t name = NameTable::kNone;
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    if (pRepeat != pEnd && pRepeat->line == i) {
      ++pRepeat;
      continue;
    }
    name = NextRelationName(structure, name);
    if (name == NameTable::kNone || structure.relationOfLine[i] != name) return false;
  }
  return NextRelationName(structure, name) == NameTable::kNone;
}

// Every 64 relation names, where the first is; those that span more names than a count in
// `kinds` should read are listed.
void IndexRelationNames(Structure& structure) {
  constexpr uint32_t kMostSpan = 4 * RelationNameBlock::kNames;
  std::vector<RelationNameBlock> blocks;
  std::vector<uint32_t> listed;
  blocks.reserve(structure.relationCount / RelationNameBlock::kNames + 1);
  uint32_t block[RelationNameBlock::kNames];
  uint32_t inBlock = 0;
  const auto close = [&]() {
    if (inBlock == 0) return;
    const bool far = block[inBlock - 1] - block[0] >= kMostSpan;
    blocks.push_back(RelationNameBlock{
        block[0], far ? static_cast<uint32_t>(listed.size()) : RelationNameBlock::kNotListed});
    if (far) listed.insert(listed.end(), block, block + inBlock);
    inBlock = 0;
  };
  for (size_t n = 0; n < structure.kinds.size(); ++n) {
    if (structure.kinds[n] != NameKind::kRelation) continue;
    block[inBlock++] = static_cast<uint32_t>(n);
    if (inBlock == RelationNameBlock::kNames) close();
  }
  close();
  structure.relationNameBlocks.swap(blocks);
  structure.relationNamesListed.swap(listed);
}

// The relation of each line from the names' kinds instead of a name index per line, where
// they tell it; `kindOfEveryName`: whether `kinds` holds one for every name of the table.
void DropRelationOfLine(Structure& structure, bool kindOfEveryName) {
  if (structure.relationOfLine.empty() || !kindOfEveryName || !RelationNamesFollowLines(structure))
    return;
  IndexRelationNames(structure);
  std::vector<uint32_t>().swap(structure.relationOfLine);
}

// The lines' types in a byte each, when every type index fits one.
void NarrowTypes(Structure& structure) {
  if (structure.relationType.empty() || structure.types.size() > 256) return;
  std::vector<uint8_t> bytes(structure.relationType.begin(), structure.relationType.end());
  structure.relationTypeBytes.swap(bytes);
  std::vector<uint32_t>().swap(structure.relationType);
}

// The lines' numbers as runs of consecutive lines, when the runs take no more room than the
// numbers: a run takes two.
void KeepFileLineRuns(Structure& structure) {
  const std::vector<uint32_t>& lines = structure.relationFileLine;
  size_t runs = lines.empty() ? 0 : 1;
  for (size_t i = 1; i < lines.size(); ++i) runs += lines[i] != lines[i - 1] + 1 ? 1 : 0;
  if (runs == 0 || 2 * runs > lines.size()) return;
  std::vector<FileLineRun> kept;
  kept.reserve(runs);
  for (size_t i = 0; i < lines.size(); ++i)
    if (i == 0 || lines[i] != lines[i - 1] + 1)
      kept.push_back(FileLineRun{static_cast<uint32_t>(i), lines[i]});
  structure.fileLineRuns.swap(kept);
  std::vector<uint32_t>().swap(structure.relationFileLine);
}

// Runs the tasks at once, up to `threads` of them, each beyond the first on a thread of its
// own; a task that the system gives no thread runs on the caller. An allocation failure in
// any, or in starting a thread, is thrown once all have ended.
template <size_t N>
void RunTogether(const std::function<void()> (&tasks)[N], unsigned threads) {
  std::exception_ptr failures[N];
  const auto run = [&tasks, &failures](size_t i) {
    try {
      tasks[i]();
    } catch (const std::bad_alloc&) {
      failures[i] = std::current_exception();
    } catch (const std::length_error&) {
      failures[i] = std::current_exception();
    }
  };
  std::thread started[N];
  bool onThread[N] = {};
  for (size_t i = 1; i < N && i < threads; ++i) {
    try {
      started[i] = std::thread(run, i);
      onThread[i] = true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
      failures[i] = std::current_exception();
    }
  }
  for (size_t i = 0; i < N; ++i)
    if (!onThread[i] && !failures[i]) run(i);
  for (size_t i = 0; i < N; ++i)
    if (onThread[i]) started[i].join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

size_t RelLineAt(const Structure& structure, uint32_t number) {
  if (!structure.relationFileLine.empty() || structure.fileLineRuns.empty()) {
    const std::vector<uint32_t>& lines = structure.relationFileLine;
    const auto at = std::lower_bound(lines.begin(), lines.end(), number);
    return at != lines.end() && *at == number ? static_cast<size_t>(at - lines.begin()) : SIZE_MAX;
  }
  const std::vector<FileLineRun>& runs = structure.fileLineRuns;
  const auto after =
      std::upper_bound(runs.begin(), runs.end(), number,
                       [](uint32_t line, const FileLineRun& r) { return line < r.fileLine; });
  if (after == runs.begin()) return SIZE_MAX;
  const FileLineRun& run = after[-1];
  const size_t end = after == runs.end() ? structure.relations.size() : after->first;
  const size_t line = run.first + static_cast<size_t>(number - run.fileLine);
  return line < end ? line : SIZE_MAX;
}

uint32_t NthRelationName(const Structure& structure, size_t k) {
  static_assert(static_cast<uint8_t>(NameKind::kEntity) == 0 &&
                    static_cast<uint8_t>(NameKind::kRelation) == 1 && sizeof(NameKind) == 1,
                "a word of kinds counts its relations by its bits");
  const RelationNameBlock& block = structure.relationNameBlocks[k / RelationNameBlock::kNames];
  size_t left = k % RelationNameBlock::kNames;
  if (block.listed != RelationNameBlock::kNotListed)
    return structure.relationNamesListed[block.listed + left];
  // The names of the block are close together: counted in `kinds`, eight at a time.
  const uint8_t* pKinds = reinterpret_cast<const uint8_t*>(structure.kinds.data());
  const size_t count = structure.kinds.size();
  size_t n = block.first;
  for (;;) {
    if (n + 8 <= count) {
      uint64_t word;
      std::memcpy(&word, pKinds + n, sizeof word);
      const size_t inWord = static_cast<size_t>(__builtin_popcountll(word));
      if (inWord <= left) {
        left -= inWord;
        n += 8;
        continue;
      }
    }
    if (pKinds[n] != 0) {
      if (left == 0) return static_cast<uint32_t>(n);
      --left;
    }
    ++n;
  }
}

void FinishReading(Structure& structure, unsigned threads) {
  // Three tasks on parts of the structure that none of the others touches.
  const bool kindOfEveryName = structure.kinds.size() == structure.names.Size();
  const std::function<void()> tasks[] = {
      [&structure] {
        structure.names.ReleaseLookup();
        structure.names.Pack();
      },
      [&structure, kindOfEveryName] {
        std::vector<uint32_t>().swap(structure.firstLine);
        KeepRepeats(structure);
        ShrinkToFit(structure.kinds);
        DropRelationOfLine(structure, kindOfEveryName);
        ShrinkToFit(structure.relationOfLine);
        ShrinkToFit(structure.relations);
      },
      [&structure] {
        NarrowTypes(structure);
        ShrinkToFit(structure.relationType);
        KeepFileLineRuns(structure);
        ShrinkToFit(structure.relationFileLine);
        ShrinkToFit(structure.inputs);
      },
  };
  RunTogether(tasks, threads);
}

}  // namespace plmorder
