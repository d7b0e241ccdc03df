// The order as lines, one name a line, with generations for --levels.
#pragma once

#include <cstdint>
#include <vector>

#include "input/Structure.h"
#include "util/Writer.h"

namespace plmorder {

// One name a line; with `levels`, a tab and the generation after each name.
void WriteOrderLines(Writer& out, const Structure& structure, const std::vector<uint32_t>& order,
                     const std::vector<uint32_t>* pLevels);

}  // namespace plmorder
