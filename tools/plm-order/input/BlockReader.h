// The block reader: a structure file or a pair list read by several threads at once. PlmOrder
// calls it instead of ReadStructure and ReadPairs when more than one thread is asked for.
//
// The file is read in batches of whole lines; each batch is cut into parts that threads
// tokenize at once; the names are then interned shard by shard of the name table, one thread
// to a shard, and get their indices in the order of their first appearance. The Structure,
// every message and every line number in it are those the sequential readers give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "input/LineReader.h"
#include "input/Structure.h"
#include "util/Error.h"

namespace plmorder {

struct BlockReading {
  static constexpr unsigned kMostThreads = 1024;
  unsigned threads = 2;
  // The smallest part worth a thread of its own: a small batch is cut into fewer parts. 1 cuts
  // every batch into `threads` parts, however small (for tests).
  size_t minPartBytes = size_t{64} << 10;
};

// ReadStructure with `reading.threads` threads. `line`, for an allocation failure (thrown as
// std::bad_alloc), is the first line of the batch being read.
Error ReadStructureInBlocks(std::FILE* file, const std::string& displayName, Structure& structure,
                            uint32_t& line, const BlockReading& reading);

// ReadPairs with `reading.threads` threads; `line` as above.
Error ReadPairsInBlocks(std::FILE* file, const std::string& displayName, Structure& structure,
                        uint32_t& line, const BlockReading& reading);

}  // namespace plmorder
