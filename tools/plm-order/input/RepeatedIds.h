// The warnings of rel lines that repeat a relation ID with other ends than its first line's:
// the default computation links the first line's ends for them. PlmOrder writes them before
// the outputs, unless --migration (which links each line's own) or --quiet is given.
#pragma once

#include <cstdio>
#include <string>

#include "input/Structure.h"

namespace plmorder {

// Writes one warning a line to `err` as it goes, nothing collected beyond a writer's buffer.
// The line's own relation ID and ends are written in full, the first line's ends, which every
// repeating line would repeat, shortened as ShortPrintable() does.
void WriteRepeatedIdWarnings(std::FILE* err, const Structure& structure,
                             const std::string& displayName);

}  // namespace plmorder
