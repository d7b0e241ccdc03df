// plm-order as a function: the command line, the three standard streams, an exit status.
#pragma once

#include <cstdio>

namespace plmorder {

// Runs plm-order with `argv` (argv[0] is the program name) reading FILE '-' from `in`, writing
// the order to `out` and diagnostics to `err`. Returns the exit status.
int RunPlmOrder(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace plmorder
