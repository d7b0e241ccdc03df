// The output files of a run (--dot, --dot-problems, --report, --trace-file). Before anything is
// opened they are checked against the structure file, against each other and against where standard
// output and standard error go; then each is opened, so that a path that cannot be written
// stops the run before any work. A regular file (or a new one) is written whole or not at all:
// to a temporary file in its directory, renamed over it by Commit() once the run is known to
// end well, and removed otherwise, leaving the old file as it was. Anything else (a FIFO, a
// device), and a file in a folder where no new file may be made, is written in place. The
// pipeline's emit stage writes them; RunPlmOrder commits.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "util/Error.h"
#include "util/Writer.h"

namespace plmorder {

// The identity of a file, to tell whether two paths name the same one.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;
};

// The identity of the file at `path` (links followed) or open on `fd`: known for a regular
// file and, with `fifos`, for a FIFO too.
FileIdentity IdentityOfPath(const std::string& path, bool fifos);
FileIdentity IdentityOfDescriptor(int fd, bool fifos);

// An output file of an option.
struct OutputFile {
  OutputFile(const char* name, const std::string& file, bool dashIsStdout)
      : option(name), given(!file.empty()), path(file), toStdout(dashIsStdout && file == "-") {}
  const char* option;
  bool given;
  std::string path;  // as the user gave it
  bool toStdout;     // `-`: written to standard output, in place of the order
  std::FILE* pFile = nullptr;
  bool inPlace = false;   // not a regular file: written where it is
  std::string target;     // the file the temporary replaces: `path` with its links resolved
  std::string temporary;  // the file written instead, until it is renamed or removed
  int cleanupSlot = -1;   // where the signal handlers find `temporary` (TrackTemporary)
  bool finished = false;  // written, closed and checked
};

class OutputFiles {
 public:
  explicit OutputFiles(const Options& options);
  // Closes every file still open and removes every temporary file not renamed.
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Refuses a path that names the structure file (`input`), another output's file, or the
  // regular file standard output (`out`) or standard error (`err`) writes to, and two outputs
  // that both write to standard output. Opens nothing.
  Error Check(const FileIdentity& input, std::FILE* out, std::FILE* err);
  // Opens every given file for writing.
  Error Open();
  // Writes a DOT file with `write` and closes it.
  Error WriteDot(OutputFile& output, const std::function<void(Writer&)>& write);
  // Closes a file another writer wrote; `written` false and `error` when that writer failed.
  Error Finish(OutputFile& output, bool written, int error);
  // Renames every finished temporary file over its target. Called once, when the run ends with
  // a status other than 2.
  Error Commit();

  OutputFile dot;
  OutputFile problems;
  OutputFile report;
  OutputFile traceFile;

  // Whether a DOT output or the report page goes to standard output, which then holds no order.
  bool DotToStdout() const { return dot.toStdout || problems.toStdout; }
  bool StdoutTaken() const { return DotToStdout() || report.toStdout; }

 private:
  std::vector<OutputFile*> Given();
  std::FILE* _pStdout = nullptr;  // as Check was given it
};

}  // namespace plmorder
