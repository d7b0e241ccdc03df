// Reading a structure file: ReadStructure streams it into a Structure and checks every line.
// Nothing is handed to the platform's repository before the whole file has been read and found
// good; memory grows with what the file declares, not with its length. PlmOrder calls it.
//
// The structure file: types, relations and the entities to order, one statement a line.
//
//   type NAME relation NATURE     a relation type of that nature
//   type NAME entity              a type that is no relation type
//   rel ID TYPE AGGREGATING AGGREGATED
//   order ID ...                  entities to order, appended in the order given
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "input/LineReader.h"
#include "input/Structure.h"
#include "util/Error.h"

namespace plmorder {

// Reads the whole of `file` into `structure`, which must be fresh. A UTF-8 byte order mark at
// the start is skipped; CR LF line ends are read as LF. A bad line gives an error of kind kInput
// with the file and line. `line` is kept at the line being read: an allocation that fails
// reaches the caller as std::bad_alloc, and the caller tells where.
Error ReadStructure(std::FILE* file, const std::string& displayName, Structure& structure,
                    uint32_t& line);

}  // namespace plmorder
