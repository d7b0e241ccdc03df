// Exit statuses and message forms.

#include "util/Error.h"

#include "util/Text.h"

namespace plmorder {

namespace {

// Maps error kinds to exit statuses and writes one-line messages piece by piece, straight from the
// caller's views, so that no string is built on the way. PutPlace gives errors and warnings their
// shared start; notes and system errors have no place and write the program name themselves.
// WarningLine builds in a string the same bytes that PutWarning writes, so a change to one form
// has to be made in both.
constexpr const char* kProgram = "plm-order: ";

// "plm-order: FILE:LINE: " or the parts of it that are known.
void PutPlace(std::FILE* out, std::string_view file, uint32_t line) {
  std::fputs(kProgram, out);
  if (file.empty()) return;
  PutPrintable(out, file);
  if (line != 0) std::fprintf(out, ":%u", static_cast<unsigned>(line));
  std::fputs(": ", out);
}

void PutText(std::FILE* out, std::string_view text) {
  // The length goes along because a string_view need not end in a null byte.
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace

int ExitStatus(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNone:
      return 0;
    case ErrorKind::kOrdering:
      return 1;
    case ErrorKind::kUsage:
    case ErrorKind::kInput:
    case ErrorKind::kOutput:
    case ErrorKind::kOutOfMemory:
    case ErrorKind::kSystem:
      // With no default label, a compiler can warn when a new kind is missing here.
      break;
  }
  return 2;
}

void PutError(std::FILE* out, const Error& error) {
  PutMessage(out, error.File(), error.Line(), error.Message());
}

void PutMessage(std::FILE* out, std::string_view file, uint32_t line, std::string_view message) {
  PutPlace(out, file, line);
  // Unlike the file name, the message goes out byte for byte: names inside it must already be
  // escaped.
  PutText(out, message);
  std::fputc('\n', out);
}

void PutWarning(std::FILE* out, std::string_view file, uint32_t line, std::string_view message) {
  PutPlace(out, file, line);
  std::fputs("warning: ", out);
  PutText(out, message);
  std::fputc('\n', out);
}

void PutNote(std::FILE* out, std::string_view message) {
  std::fputs(kProgram, out);
  std::fputs("note: ", out);
  PutText(out, message);
  std::fputc('\n', out);
}

void PutSystemError(std::FILE* out, const char* what) {
  std::fputs(kProgram, out);
  std::fputs("system error: ", out);
  std::fputs(what, out);
  std::fputc('\n', out);
}

std::string WarningLine(std::string_view file, uint32_t line, std::string_view message) {
  std::string text = kProgram;
  if (!file.empty()) {
    AppendPrintable(text, file);
    if (line != 0) text += ':' + std::to_string(line);
    text += ": ";
  }
  text += "warning: ";
  text.append(message.data(), message.size());
  text += '\n';
  return text;
}

}  // namespace plmorder
