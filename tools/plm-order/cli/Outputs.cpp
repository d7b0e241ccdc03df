// Opening, checking and closing the output files.

#include "cli/Outputs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "util/Text.h"

namespace plmorder {

namespace {

FileIdentity IdentityOf(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return FileIdentity{};
  return FileIdentity{status.st_dev, status.st_ino, true};
}

bool SameFile(const FileIdentity& x, const FileIdentity& y) {
  return x.known && y.known && x.device == y.device && x.inode == y.inode;
}

Error CannotWrite(const OutputFile& output, int error) {
  return Error(ErrorKind::kOutput,
               "cannot write " + Printable(output.path) + ": " + std::strerror(error));
}

// False when the file could not be written completely.
bool Close(OutputFile& output) {
  if (output.pFile == nullptr) return true;
  const bool closed = std::fclose(output.pFile) == 0;
  output.pFile = nullptr;
  return closed;
}

}  // namespace

FileIdentity IdentityOfDescriptor(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 ? IdentityOf(status) : FileIdentity{};
}

OutputFiles::OutputFiles(const Options& options)
    : dot("--dot", options.dot),
      problems("--dot-problems", options.problems),
      traceFile("--trace-file", options.traceFile) {}

OutputFiles::~OutputFiles() {
  for (OutputFile* pOutput : {&dot, &problems, &traceFile}) Close(*pOutput);
}

std::vector<OutputFile*> OutputFiles::Given() {
  std::vector<OutputFile*> given;
  for (OutputFile* pOutput : {&dot, &problems, &traceFile})
    if (pOutput->given) given.push_back(pOutput);
  return given;
}

Error OutputFiles::Open(const FileIdentity& input) {
  const std::vector<OutputFile*> outputs = Given();
  std::vector<FileIdentity> opened;
  for (OutputFile* pOutput : outputs) {
    struct stat status {};
    if (stat(pOutput->path.c_str(), &status) == 0) {
      const FileIdentity identity = IdentityOf(status);
      if (SameFile(identity, input))
        return Error(ErrorKind::kOutput,
                     std::string(pOutput->option) + " names the structure file " +
                         Printable(pOutput->path) + "; refusing to overwrite it");
      for (size_t k = 0; k < opened.size(); ++k) {
        if (SameFile(identity, opened[k]))
          return Error(ErrorKind::kOutput, std::string(outputs[k]->option) + " and " +
                                               pOutput->option + " name the same file " +
                                               Printable(pOutput->path));
      }
    }
    pOutput->pFile = std::fopen(pOutput->path.c_str(), "wb");
    if (pOutput->pFile == nullptr) return CannotWrite(*pOutput, errno);
    opened.push_back(IdentityOfDescriptor(fileno(pOutput->pFile)));
  }
  return Error();
}

Error OutputFiles::Finish(OutputFile& output, bool written, int error) {
  if (!Close(output) && written) {
    error = errno;
    written = false;
  }
  return written ? Error() : CannotWrite(output, error);
}

Error OutputFiles::WriteDot(OutputFile& output, const std::function<void(Writer&)>& write) {
  bool written;
  int error;
  {
    Writer dot(output.pFile);
    write(dot);
    written = dot.Flush();
    error = dot.Error();
  }
  return Finish(output, written, error);
}

}  // namespace plmorder
