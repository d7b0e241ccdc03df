// Reading a pair list: names separated by white space, taken two at a time, the first of a pair
// aggregating the second; a name paired with itself stands in no relation. PlmOrder calls it
// for --pairs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "input/LineReader.h"
#include "input/Structure.h"
#include "util/Error.h"

namespace plmorder {

// Reads a pair list into `structure`, which must be fresh. Every pair of two different names
// becomes a relation of type "Proposed Activities" with an ID of its own, "pair N" for the N-th
// such pair: it holds a space, so no name of a pair list can be it. Every name is listed to
// order once, in the order of its first appearance. Errors and `line` as for ReadStructure.
Error ReadPairs(std::FILE* file, const std::string& displayName, Structure& structure,
                uint32_t& line);

// The messages of a pair list's bad lines, for both readers of pair lists.
std::string UnpairedName(std::string_view name);
std::string NameTooLong();

}  // namespace plmorder
