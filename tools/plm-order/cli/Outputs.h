// The output files of a run (--dot, --dot-problems, --trace-file): opened and checked before
// anything is read, so that a path that cannot be written stops the run before any work, and
// closed however the run ends. The pipeline's emit stage writes them.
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

// The identity of the regular file open on `fd`; unknown for anything else.
FileIdentity IdentityOfDescriptor(int fd);

// An output file of an option.
struct OutputFile {
  OutputFile(const char* name, const std::string& file)
      : option(name), given(!file.empty()), path(file) {}
  const char* option;
  bool given;
  std::string path;
  std::FILE* pFile = nullptr;
};

class OutputFiles {
 public:
  explicit OutputFiles(const Options& options);
  // Closes every file still open.
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Opens every given file for writing. A path that names the structure file (`input`) or
  // another output's file is refused before it is truncated.
  Error Open(const FileIdentity& input);
  // Writes a DOT file with `write` and closes it.
  Error WriteDot(OutputFile& output, const std::function<void(Writer&)>& write);
  // Closes a file another writer wrote; `written` false and `error` when that writer failed.
  Error Finish(OutputFile& output, bool written, int error);

  OutputFile dot;
  OutputFile problems;
  OutputFile traceFile;

 private:
  std::vector<OutputFile*> Given();
};

}  // namespace plmorder
