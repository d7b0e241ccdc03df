// The whole of plm-order as one call: parses the options, runs the pipeline and maps the
// error it ends with to its message and the exit status. The executable is a thin main() around it;
// tests and fuzz targets call it in-process.
//
// Exit status: 0 when the library succeeds or finds nothing to order, 1 when the ordering
// fails, 2 for a bad file, a missing or unreadable file, a bad option, an output that could
// not be written, or memory that ran out.

#include "cli/PlmOrder.h"

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "cli/Options.h"
#include "cli/Outputs.h"
#include "cli/Pipeline.h"
#include "cli/SignalCleanup.h"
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
                 RunStage& stage, std::optional<OutputFiles>& files) {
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
  if (options.times) stage.times.Start();
  if (!options.quiet)
    for (const std::string& note : OptionNotes(options)) PutNote(err, note);
  files.emplace(options);
  return Run(options, *files, in, out, err, stage);
}

// Ignores SIGPIPE while it lives, so that a reader of the order that goes away makes a write
// fail, which is told like any output that cannot be written, instead of ending the process.
class NoSigpipe {
 public:
  NoSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    _saved = sigaction(SIGPIPE, &ignore, &_previous) == 0;
  }
  ~NoSigpipe() {
    if (_saved) sigaction(SIGPIPE, &_previous, nullptr);
  }
  NoSigpipe(const NoSigpipe&) = delete;
  NoSigpipe& operator=(const NoSigpipe&) = delete;

 private:
  struct sigaction _previous {};
  bool _saved = false;
};

// Runs the whole of plm-order, allocation failures and refusals of the system included.
Error RunGuarded(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err,
                 RunStage& stage, std::optional<OutputFiles>& files) {
  try {
    return RunChecked(argc, argv, in, out, err, stage, files);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  } catch (const std::length_error&) {
    // A size beyond what any allocation can hold.
    return OutOfMemory();
  } catch (const std::system_error& e) {
    PutSystemError(err, e.what());
    return Error(ErrorKind::kSystem, std::string());
  }
}

// Renames the output files over their targets; an error when one cannot be.
Error Commit(OutputFiles& files) {
  try {
    return files.Commit();
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

// Writes the message of the error that ends the run, unless it was written already.
void Tell(const Error& error, const RunStage& stage, std::FILE* err) {
  if (error.Kind() == ErrorKind::kOutOfMemory) {
    ReportOutOfMemory(err, stage);
  } else if (error.Failed() && error.Kind() != ErrorKind::kSystem) {
    PutError(err, error);
  }
}

// Whether everything written to stderr went out.
bool Told(std::FILE* err) { return std::fflush(err) == 0 && !std::ferror(err); }

}  // namespace

int RunPlmOrder(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  const NoSigpipe noSigpipe;
  const TemporaryCleanupOnSignal cleanupOnSignal;
  RunStage stage;
  std::optional<OutputFiles> files;  // their temporary files are removed unless committed
  Error error = RunGuarded(argc, argv, in, out, err, stage, files);
  Tell(error, stage, err);
  // Every note and message on stderr counts as output: one that could not be written fails
  // the run, though nothing is left to tell it on.
  if (!Told(err)) return ExitStatus(ErrorKind::kOutput);
  // The output files are kept only by a run that does not end with status 2.
  if (ExitStatus(error.Kind()) != 2 && files) {
    const Error committed = Commit(*files);
    if (committed.Failed()) {
      stage.stage = RunStage::Stage::kWriting;
      Tell(committed, stage, err);
      error = committed;
    }
  }
  // --times: the last line of every run, whatever its end.
  stage.times.Put(err);
  if (!Told(err)) return ExitStatus(ErrorKind::kOutput);
  return ExitStatus(error.Kind());
}

}  // namespace plmorder
