// The tokenizer of structure files: white space, `#` comments, double-quoted tokens with \" and
// \\, and the integers of type lines. StructureReader calls it line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/Error.h"

namespace plmorder {

struct Token {
  std::string_view text;
  uint64_t hash;  // of a name, for the name table; 0 for other tokens
};

// The tokens of one statement.
struct Statement {
  const Token* pTokens;
  size_t count;
  size_t size() const { return count; }
  std::string_view operator[](size_t i) const { return pTokens[i].text; }
};

// Blank, tab, CR, form feed or vertical tab: what separates tokens within a line.
constexpr bool IsSpace(char c) {
  const unsigned u = static_cast<unsigned char>(c);
  return u <= ' ' && ((uint64_t{1} << u) &
                      ((uint64_t{1} << ' ') | (uint64_t{1} << '\t') | (uint64_t{1} << '\r') |
                       (uint64_t{1} << '\f') | (uint64_t{1} << '\v'))) != 0;
}

// Appends the tokens of `line` to `tokens`. Unquoted tokens point into `line`, quoted ones to
// `pOut`, where their unescaped text is written (never more bytes than `line` has). On a bad
// token returns an error without place (kind kInput).
Error Tokenize(std::string_view line, std::vector<Token>& tokens, char*& pOut);
// Tokenize() for a line of a chunk already found to hold no NUL byte: the same tokens and
// verdict, without looking for one again. REQUIRES: no NUL byte in `line`.
Error TokenizeWithoutNul(std::string_view line, std::vector<Token>& tokens, char*& pOut);

// Tokenize() a window at a time: appends the tokens of `line` from position `i` on until the
// line ends or `maxTokens` were appended (`more` then set, `i` before the next one). A quoted
// token writes at most NameTable::kMaxNameBytes + 1 bytes to `pOut`; with `pOutEnd` given, a
// window also ends before a quoted token that might not fit below it (the first token of a
// window always goes in: the room must hold one token of the line). Starting at 0, the whole
// line is first checked for NUL bytes.
Error TokenizeSome(std::string_view line, size_t& i, size_t maxTokens, std::vector<Token>& tokens,
                   char*& pOut, const char* pOutEnd, bool& more);

enum class Parsed { kOk, kNotInteger, kOutOfRange };

// A decimal integer with an optional sign, within the 32-bit signed range.
Parsed ParseInt(std::string_view text, int& value);

}  // namespace plmorder
