// The whole of plm-order as one call: parses the options, runs the pipeline and maps the
// error it ends with to its message and the exit status. The executable is a thin main() around it;
// tests and fuzz targets call it in-process.
//
// Exit status: 0 when the library succeeds or finds nothing to order, 1 when the ordering
// fails, 2 for a bad file, a missing or unreadable file, a bad option, an output that could
// not be written, or memory that ran out.

#include "cli/PlmOrder.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "cli/Options.h"
#include "cli/Pipeline.h"
#include "util/Error.h"

#ifndef PLM_ORDER_VERSION
#error "PLM_ORDER_VERSION must come from the build"
#endif

namespace plmorder {
namespace {

// Writes `text` to `out` and flushes it.
Error WriteAll(std::FILE* out, const std::string& text, const char* what) {
  const bool written =
      std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
  if (written) return Error();
  return Error(ErrorKind::kOutput,
               std::string("cannot write ") + what + ": " + std::strerror(errno));
}

Error RunChecked(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err,
                 RunStage& stage) {
  Options options;
  Error parsed = ParseOptions(argc, argv, options);
  if (parsed.Failed()) return parsed;
  if (options.help) {
    stage.stage = RunStage::Stage::kWriting;
    return WriteAll(out, HelpText(), "the help");
  }
  if (options.version) {
    stage.stage = RunStage::Stage::kWriting;
    return WriteAll(out, std::string("plm-order ") + PLM_ORDER_VERSION + "\n", "the version");
  }
  return Run(options, in, out, err, stage);
}

}  // namespace

int RunPlmOrder(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  RunStage stage;
  Error error;
  try {
    error = RunChecked(argc, argv, in, out, err, stage);
  } catch (const std::bad_alloc&) {
    error = OutOfMemory();
  } catch (const std::length_error&) {
    // A size beyond what any allocation can hold.
    error = OutOfMemory();
  }
  if (error.Kind() == ErrorKind::kOutOfMemory) {
    ReportOutOfMemory(err, stage);
  } else if (error.Failed()) {
    PutError(err, error);
  }
  // Every note and message on stderr counts as output: one that could not be written fails
  // the run, though nothing is left to tell it on.
  if (std::fflush(err) != 0 || std::ferror(err)) return ExitStatus(ErrorKind::kOutput);
  return ExitStatus(error.Kind());
}

}  // namespace plmorder
