// Tokens of a structure file line.

#include "input/StructureTokenizer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "input/NameTable.h"
#include "util/Text.h"

namespace plmorder {

namespace {

// What ends an unquoted token: white space, a comment, or a quote, which is bad inside one.
struct TokenEnds {
  bool at[256] = {};
  constexpr TokenEnds() {
    for (unsigned c = 0; c < 256; ++c)
      at[c] = IsSpace(static_cast<char>(c)) || c == '#' || c == '"';
  }
};
constexpr TokenEnds kTokenEnds;

Error Bad(std::string message) { return Error(ErrorKind::kInput, std::move(message)); }

Error TooLong() {
  return Bad("a token longer than " + std::to_string(NameTable::kMaxNameBytes) + " bytes");
}

// The quoted token that starts at line[i], its unescaped text written to `pOut`; moves `i` past
// it. A token too long for a name is only looked at to its end: its bytes past the limit are
// not kept, so that the room a token takes stays bounded.
Error TakeQuoted(std::string_view line, size_t& i, std::vector<Token>& tokens, char*& pOut) {
  const size_t n = line.size();
  char* pToken = pOut;
  ++i;
  bool closed = false;
  size_t length = 0;
  while (i < n) {
    char c = line[i++];
    if (c == '"') {
      closed = true;
      break;
    }
    if (c == '\\') {
      if (i == n) return Bad("unterminated quote");
      if (line[i] != '"' && line[i] != '\\')
        return Bad("unknown escape \\" + Printable(line.substr(i, Utf8Run(line, i))) +
                   " in quotes (only \\\" and \\\\ are known)");
      c = line[i++];
    }
    if (length++ <= NameTable::kMaxNameBytes) *pOut++ = c;
  }
  if (!closed) return Bad("unterminated quote");
  if (i < n && !IsSpace(line[i]) && line[i] != '#')
    return Bad("a closing quote must end its token");
  if (length > NameTable::kMaxNameBytes) return TooLong();
  tokens.push_back(Token{std::string_view(pToken, pOut - pToken), 0});
  return Error();
}

// The tokenizer runs once for every byte of a file: what it calls, the tokens' push_back above
// all, is inlined into it where the compiler can be told so.
#if defined(__GNUC__) || defined(__clang__)
#define PLM_ORDER_INLINE_CALLS __attribute__((flatten))
#else
#define PLM_ORDER_INLINE_CALLS
#endif

}  // namespace

PLM_ORDER_INLINE_CALLS Error TokenizeSome(std::string_view line, size_t& i, size_t maxTokens,
                                          std::vector<Token>& tokens, char*& pOut,
                                          const char* pOutEnd, bool& more) {
  more = false;
  if (i == 0 && std::memchr(line.data(), '\0', line.size()) != nullptr) return Bad("NUL byte");
  const size_t n = line.size();
  for (size_t taken = 0;; ++taken) {
    while (i < n && IsSpace(line[i])) ++i;
    if (i == n || line[i] == '#') return Error();
    if (taken == maxTokens) {
      more = true;
      return Error();
    }
    if (line[i] == '"') {
      // Room for the longest token the rest of the line can hold, or the window ends here.
      if (pOutEnd != nullptr && taken > 0 &&
          static_cast<size_t>(pOutEnd - pOut) < std::min(NameTable::kMaxNameBytes + 1, n - i)) {
        more = true;
        return Error();
      }
      Error bad = TakeQuoted(line, i, tokens, pOut);
      if (bad.Failed()) return bad;
      continue;
    }
    const size_t start = i;
    while (i < n && !kTokenEnds.at[static_cast<unsigned char>(line[i])]) ++i;
    if (i < n && line[i] == '"')
      return Bad("a double quote inside a token: put the whole token in quotes");
    if (i - start > NameTable::kMaxNameBytes) return TooLong();
    tokens.push_back(Token{line.substr(start, i - start), 0});
  }
}

Error Tokenize(std::string_view line, std::vector<Token>& tokens, char*& pOut) {
  size_t i = 0;
  bool more = false;
  return TokenizeSome(line, i, SIZE_MAX, tokens, pOut, nullptr, more);
}

Parsed ParseInt(std::string_view text, int& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return Parsed::kNotInteger;
  long long v = 0;
  bool tooLarge = false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return Parsed::kNotInteger;
    if (!tooLarge) v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) tooLarge = true;
  }
  if (negative) v = -v;
  if (tooLarge || v < INT_MIN || v > INT_MAX) return Parsed::kOutOfRange;
  value = static_cast<int>(v);
  return Parsed::kOk;
}

}  // namespace plmorder
