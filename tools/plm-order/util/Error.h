// The one error type of plm-order: a kind and a message, with the file and line it is about
// when there is one. Every stage returns it; ExitStatus() and PutError() are the one place
// that turns a kind into the exit status and an error into its message, and PutWarning() and
// PutNote() give warnings and notes the same form. Notes and warnings are no errors: they are
// written as they come and never change the exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace plmorder {

enum class ErrorKind : uint8_t {
  kNone,         // no error
  kUsage,        // the command line is wrong
  kInput,        // the input file is bad, or cannot be opened or read
  kOutput,       // an output cannot be opened or written
  kOutOfMemory,  // an allocation failed
  kOrdering,     // the ordering failed, or its result cannot be used as it is
  kSystem,       // the system refused what the run needs (a std::system_error)
};

class Error {
 public:
  // No error.
  Error() = default;
  Error(ErrorKind kind, std::string message) : _kind(kind), _message(std::move(message)) {}
  // An error about line `line` of `file` (its name as the user gave it; line 0: the whole file).
  Error(ErrorKind kind, std::string file, uint32_t line, std::string message)
      : _kind(kind), _file(std::move(file)), _line(line), _message(std::move(message)) {}

  bool Failed() const { return _kind != ErrorKind::kNone; }
  ErrorKind Kind() const { return _kind; }
  const std::string& File() const { return _file; }
  uint32_t Line() const { return _line; }
  const std::string& Message() const { return _message; }

 private:
  ErrorKind _kind = ErrorKind::kNone;
  std::string _file;
  uint32_t _line = 0;
  std::string _message;
};

// The exit status of a run that ends with `kind`: 0 for kNone, 1 for kOrdering, 2 for the
// others.
int ExitStatus(ErrorKind kind);

// The message forms, each one line on `out`:
//   plm-order: FILE:LINE: message            an error (FILE: alone for line 0, neither without
//   plm-order: FILE:LINE: warning: message   a warning              a file)
//   plm-order: note: message                 a note
// The file name is escaped as Printable() does. Nothing is allocated, so that the message of
// an allocation failure can be written too.
void PutError(std::FILE* out, const Error& error);
void PutMessage(std::FILE* out, std::string_view file, uint32_t line, std::string_view message);
void PutWarning(std::FILE* out, std::string_view file, uint32_t line, std::string_view message);
void PutNote(std::FILE* out, std::string_view message);
// "plm-order: system error: WHAT", for what a std::system_error tells.
void PutSystemError(std::FILE* out, const char* what);

// The text of a warning line, with its line break, for writers that collect their output.
std::string WarningLine(std::string_view file, uint32_t line, std::string_view message);

}  // namespace plmorder
