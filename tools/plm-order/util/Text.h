// Text fit for a message on a terminal, and the length of a UTF-8 sequence. The readers, the
// messages, the explanation text and the JSON and DOT writers all escape through it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace plmorder {

// `text` fit for a message on a terminal: every byte below 0x20 but tab, 0x7F and every byte
// that is no part of valid UTF-8 is written as \xHH.
std::string Printable(std::string_view text);
// The length of the valid UTF-8 sequence at the start of `text`, or 0 (also for empty text).
size_t Utf8Length(std::string_view text);

// Writes Printable(text) to `out` without allocating.
void PutPrintable(std::FILE* out, std::string_view text);

// Where a name is not the subject of its line, it is written with at most this many
// characters, so that a line that names a far entity stays short however long the name.
constexpr size_t kShortNameCharacters = 64;
// Printable(text), cut after kShortNameCharacters characters with a mark of the whole length:
// "abc... (102400 bytes)".
std::string ShortPrintable(std::string_view text);

// Appends Printable(text) to `out`.
void AppendPrintable(std::string& out, std::string_view text);

// `text` as the file would write it, in double quotes, with \" and \\; what a terminal could
// act on is shown as \xHH.
std::string Quoted(std::string_view text);
// The bytes of the character at text[i]: its UTF-8 sequence, or the one byte when invalid.
size_t Utf8Run(std::string_view text, size_t i);

}  // namespace plmorder
