// Checking, opening, closing and renaming the output files.

#include "cli/Outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli/SignalCleanup.h"
#include "util/Text.h"

namespace plmorder {

namespace {

// Brings the output files of a run to disk so that a regular file is replaced only once its new
// content is complete. Check decides where each output goes and refuses clashes, Open creates
// temporary files beside the targets, Finish closes an output and marks it finished, and Commit
// renames the finished ones into place. The calls must come in that order, since each relies on
// fields of OutputFile that the earlier ones set. Outputs that are no regular files are written
// directly, and the destructor removes temporaries that were not renamed.
FileIdentity IdentityOf(const struct stat& status, bool fifos) {
  if (!S_ISREG(status.st_mode) && !(fifos && S_ISFIFO(status.st_mode))) return FileIdentity{};
  return FileIdentity{status.st_dev, status.st_ino, true};
}

// An unknown identity equals nothing, not even another unknown one, so two outputs may both go to
// a device such as /dev/null. The device is compared too because inode numbers are unique only
// within one.
bool SameFile(const FileIdentity& x, const FileIdentity& y) {
  return x.known && y.known && x.device == y.device && x.inode == y.inode;
}

Error CannotWrite(const OutputFile& output, int error) {
  return Error(ErrorKind::kOutput,
               "cannot write " + Printable(output.path) + ": " + std::strerror(error));
}

Error Refuse(std::string message) { return Error(ErrorKind::kOutput, std::move(message)); }

// False when the file could not be written completely. Standard output is only flushed.
bool Close(OutputFile& output) {
  // An output without an open stream counts as closed well, so the destructor can call this after
  // Finish.
  if (output.pFile == nullptr) return true;
  // Buffered data may reach the disk only here, so a full disk can show up first in this result.
  const bool closed =
      output.toStdout ? std::fflush(output.pFile) == 0 : std::fclose(output.pFile) == 0;
  output.pFile = nullptr;
  return closed;
}

// An empty string means that the path could not be resolved; Place then falls back to the path as
// given.
std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Decides how `output` is written: in place for anything that exists and is no regular file
// (a dangling link too), else through a temporary file beside the file its path resolves to.
void Place(OutputFile& output) {
  struct stat status {};
  if (stat(output.path.c_str(), &status) == 0) {
    output.inPlace = !S_ISREG(status.st_mode);
    // The rename must hit the file behind a symbolic link; with the link's own path it would
    // replace the link.
    output.target = output.inPlace ? output.path : Resolved(output.path);
    if (output.target.empty()) output.target = output.path;
    return;
  }
  // stat failed, so if lstat succeeds the path is a link to nothing.
  output.inPlace = lstat(output.path.c_str(), &status) == 0;
  const size_t slash = output.path.rfind('/');
  // The slash stays in the folder, so for "/out.dot" it is "/" and not empty.
  const std::string folder = slash == std::string::npos ? "." : output.path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? output.path : output.path.substr(slash + 1);
  const std::string resolvedFolder = Resolved(folder);
  // Resolving the folder gives "out.dot" and "./out.dot" one target before either exists, which
  // Check needs to see that they clash.
  output.target =
      output.inPlace || resolvedFolder.empty() ? output.path : resolvedFolder + "/" + base;
}

// The mode a new file gets: what fopen would give it.
mode_t NewFileMode() {
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Creates the temporary file of `output` in the target's folder, with the target's mode.
int CreateTemporary(OutputFile& output) {
  const size_t slash = output.target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : output.target.substr(0, slash + 1);
  const std::string base =
      slash == std::string::npos ? output.target : output.target.substr(slash + 1);
  // The temporary lies in the target's folder because rename cannot cross file systems. For
  // "out.dot" the pattern is ".out.dot.XXXXXX", and mkstemp writes the real name over it.
  std::string name = folder + "." + base + ".XXXXXX";
  int fd = mkstemp(&name[0]);
  // The pattern is eight characters longer than the file name, which can exceed the limit for a
  // name that itself still fits.
  if (fd < 0 && errno == ENAMETOOLONG) {
    name = folder + ".plm-order.XXXXXX";
    fd = mkstemp(&name[0]);
  }
  if (fd < 0) return fd;
  output.temporary = name;
  output.cleanupSlot = TrackTemporary(name);
  struct stat status {};
  // mkstemp creates a file only its owner can use, and the rename would carry that mode to the
  // target.
  const mode_t mode =
      stat(output.target.c_str(), &status) == 0 ? status.st_mode & 07777 : NewFileMode();
  fchmod(fd, mode);
  return fd;
}

}  // namespace

FileIdentity IdentityOfPath(const std::string& path, bool fifos) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? IdentityOf(status, fifos) : FileIdentity{};
}

FileIdentity IdentityOfDescriptor(int fd, bool fifos) {
  struct stat status {};
  return fd >= 0 && fstat(fd, &status) == 0 ? IdentityOf(status, fifos) : FileIdentity{};
}

OutputFiles::OutputFiles(const Options& options)
    : dot("--dot", options.dot, true),
      problems("--dot-problems", options.problems, true),
      report("--report", options.report, true),
      traceFile("--trace-file", options.traceFile, false) {}

// A temporary name still set here belongs to an output that was not committed. The file is
// unlinked before its slot is given up, so it stays tracked until it is gone.
OutputFiles::~OutputFiles() {
  for (OutputFile* pOutput : {&dot, &problems, &report, &traceFile}) {
    Close(*pOutput);
    if (!pOutput->temporary.empty()) unlink(pOutput->temporary.c_str());
    ForgetTemporary(pOutput->cleanupSlot);
  }
}

std::vector<OutputFile*> OutputFiles::Given() {
  std::vector<OutputFile*> given;
  for (OutputFile* pOutput : {&dot, &problems, &report, &traceFile})
    if (pOutput->given) given.push_back(pOutput);
  return given;
}

Error OutputFiles::Check(const FileIdentity& input, std::FILE* out, std::FILE* err) {
  const std::vector<OutputFile*> outputs = Given();
  const FileIdentity streams[] = {IdentityOfDescriptor(fileno(out), false),
                                  IdentityOfDescriptor(fileno(err), false)};
  const char* const streamNames[] = {"standard output", "standard error"};
  std::vector<FileIdentity> identities;
  _pStdout = out;
  const OutputFile* toStdout = nullptr;
  for (const OutputFile* pOutput : {&dot, &problems, &report}) {
    if (!pOutput->toStdout) continue;
    if (toStdout != nullptr)
      return Refuse(std::string(toStdout->option) + " and " + pOutput->option +
                    " both write to standard output");
    toStdout = pOutput;
  }
  for (size_t k = 0; k < outputs.size(); ++k) {
    OutputFile& output = *outputs[k];
    if (output.toStdout) {
      // An empty entry keeps identities[j] in step with outputs[j].
      identities.emplace_back();
      continue;
    }
    Place(output);
    // Pipes count here, since two outputs into one named pipe would mix.
    const FileIdentity identity = IdentityOfPath(output.path, true);
    const std::string shown = Printable(output.path);
    if (SameFile(identity, input))
      return Refuse(std::string(output.option) + " names the structure file " + shown +
                    "; refusing to overwrite it");
    for (size_t j = 0; j < k; ++j) {
      // Equal targets catch files that do not exist yet; equal identities catch hard links to one
      // file.
      const bool sameTarget =
          !output.inPlace && !outputs[j]->inPlace && output.target == outputs[j]->target;
      if (sameTarget || SameFile(identity, identities[j]))
        return Refuse(std::string(outputs[j]->option) + " and " + output.option +
                      " name the same file " + shown);
    }
    // Pipes do not count here, so an output may name the pipe that standard output already goes
    // to.
    for (size_t s = 0; s < 2; ++s)
      if (SameFile(IdentityOfPath(output.path, false), streams[s]))
        return Refuse(std::string(output.option) + " and " + streamNames[s] +
                      " name the same file " + shown);
    identities.push_back(identity);
  }
  return Error();
}

Error OutputFiles::Open() {
  for (OutputFile* pOutput : Given()) {
    if (pOutput->toStdout) {
      pOutput->pFile = _pStdout;
      continue;
    }
    const int fd = pOutput->inPlace ? -1 : CreateTemporary(*pOutput);
    // Saved at once, because the calls that follow may change errno.
    const int created = errno;
    // A folder that takes no new file may still hold a file that can be written: it is then
    // written in place, as a file that is no regular one.
    if (fd < 0 && !pOutput->inPlace && (created == EACCES || created == EPERM) &&
        access(pOutput->target.c_str(), W_OK) == 0)
      pOutput->inPlace = true;
    if (pOutput->inPlace) {
      pOutput->pFile = std::fopen(pOutput->path.c_str(), "wb");
      if (pOutput->pFile == nullptr) return CannotWrite(*pOutput, errno);
      continue;
    }
    if (fd < 0) return CannotWrite(*pOutput, created);
    pOutput->pFile = fdopen(fd, "wb");
    if (pOutput->pFile == nullptr) {
      const int error = errno;
      // fdopen takes over the descriptor only when it succeeds.
      close(fd);
      return CannotWrite(*pOutput, error);
    }
  }
  return Error();
}

Error OutputFiles::Finish(OutputFile& output, bool written, int error) {
  // Closes in either case, but takes the error of closing only when the writing went well, so the
  // first cause is the one told.
  if (!Close(output) && written) {
    error = errno;
    written = false;
  }
  if (!written) return CannotWrite(output, error);
  output.finished = true;
  return Error();
}

Error OutputFiles::WriteDot(OutputFile& output, const std::function<void(Writer&)>& write) {
  bool written;
  int error;
  {
    // The Writer lives in a block of its own so that it is gone before Finish closes the stream.
    Writer dot(output.pFile);
    write(dot);
    written = dot.Flush();
    error = dot.Error();
  }
  return Finish(output, written, error);
}

Error OutputFiles::Commit() {
  for (OutputFile* pOutput : {&dot, &problems, &report, &traceFile}) {
    // Unfinished outputs are passed over, which leaves their old files as they were.
    if (!pOutput->given || pOutput->temporary.empty() || !pOutput->finished) continue;
    // The files are renamed one by one; when one fails, those before it are already in place.
    if (rename(pOutput->temporary.c_str(), pOutput->target.c_str()) != 0)
      return CannotWrite(*pOutput, errno);
    pOutput->temporary.clear();
    ForgetTemporary(pOutput->cleanupSlot);
    pOutput->cleanupSlot = -1;
  }
  return Error();
}

}  // namespace plmorder
