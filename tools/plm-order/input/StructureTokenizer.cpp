// Tokens of a structure file line.

#include "input/StructureTokenizer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

// Built with PLM_ORDER_WORD_SCAN=0 (-DMORPLMRE_WORD_SCAN=OFF), the tokenizer looks at one byte at
// a time everywhere.
#ifndef PLM_ORDER_WORD_SCAN
#define PLM_ORDER_WORD_SCAN 1
#endif
#if PLM_ORDER_WORD_SCAN && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define PLM_ORDER_VECTOR_SCAN 1
#include <emmintrin.h>
#else
#define PLM_ORDER_VECTOR_SCAN 0
#endif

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

// Scanning eight bytes at a time where the bytes of a word can be told apart in place (GCC
// and Clang on a little-endian machine): the first byte of a word that is below `limit`, or
// equal to `a` or to `b`, is its lowest flagged byte. A flag can be wrong only above a right
// one, where a borrow ran on, so the lowest flag is always right.
#if PLM_ORDER_WORD_SCAN && (defined(__GNUC__) || defined(__clang__)) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kWordScan = true;
#else
constexpr bool kWordScan = false;
#endif
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

uint64_t BytesBelow(uint64_t word, unsigned char limit) {
  return (word - kOnes * limit) & ~word & kHighs;
}
uint64_t BytesEqual(uint64_t word, char c) {
  return BytesBelow(word ^ (kOnes * static_cast<unsigned char>(c)), 1);
}

// The bytes from p[i] on, at most 8, as a word, and how many of them are the line's: the word
// of a line's last bytes is read whole and shifted, its high bytes zero. REQUIRES: i < n, n >= 8.
uint64_t WordAt(const char* p, size_t i, size_t n, size_t& count) {
  uint64_t word;
  if (i + 8 <= n) {
    std::memcpy(&word, p + i, 8);
    count = 8;
    return word;
  }
  std::memcpy(&word, p + n - 8, 8);
  count = n - i;
  return word >> (8 * (8 - count));
}

unsigned LowestByte(uint64_t flags) {
#if defined(__GNUC__) || defined(__clang__)
  return static_cast<unsigned>(__builtin_ctzll(flags)) / 8;
#else
  unsigned k = 0;
  while ((flags & 0x80) == 0) flags >>= 8, ++k;
  return k;
#endif
}

#if PLM_ORDER_VECTOR_SCAN
// Sixteen bytes at a time where the processor compares them at once: a mask of the bytes that
// end an unquoted token (white space, '#', '"'), or of those that end a run in quotes.
unsigned UnquotedEndMask(__m128i v) {
  const auto eq = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  // Vertical tab, form feed and CR are 11 to 13: one unsigned range test.
  const __m128i fromVt = _mm_sub_epi8(v, _mm_set1_epi8(11));
  const __m128i vtToCr = _mm_cmpeq_epi8(_mm_min_epu8(fromVt, _mm_set1_epi8(2)), fromVt);
  const __m128i ends = _mm_or_si128(_mm_or_si128(eq(' '), eq('\t')),
                                    _mm_or_si128(_mm_or_si128(eq('#'), eq('"')), vtToCr));
  return static_cast<unsigned>(_mm_movemask_epi8(ends));
}
unsigned QuotedRunEndMask(__m128i v) {
  const __m128i ends =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  return static_cast<unsigned>(_mm_movemask_epi8(ends));
}

// The first position from i on whose byte `Mask` flags, or n. The line's last bytes are read
// as its last sixteen, the flags of those before i shifted out. REQUIRES: n >= 16.
template <unsigned (*Mask)(__m128i)>
size_t FirstFlagged(const char* p, size_t i, size_t n) {
  for (; i + 16 <= n; i += 16) {
    const unsigned flags = Mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (flags != 0) return i + static_cast<unsigned>(__builtin_ctz(flags));
  }
  if (i < n) {
    const unsigned flags =
        Mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16))) >> (16 - (n - i));
    if (flags != 0) return i + static_cast<unsigned>(__builtin_ctz(flags));
  }
  return n;
}
#endif

// Where the unquoted token of line[i] on ends: at the first white space, '#' or '"', or at n.
size_t UnquotedEnd(const char* p, size_t i, size_t n) {
#if PLM_ORDER_VECTOR_SCAN
  if (n >= 16) return FirstFlagged<UnquotedEndMask>(p, i, n);
#endif
  if (kWordScan && n >= 8) {
    while (i < n) {
      size_t count = 0;
      const uint64_t word = WordAt(p, i, n, count);
      // A byte below '!' is white space or a control byte that is part of the token; the zero
      // bytes past the line's end are flagged too.
      const uint64_t flags = BytesBelow(word, '!') | BytesEqual(word, '#') | BytesEqual(word, '"');
      if (flags == 0) {
        i += count;
        continue;
      }
      const size_t k = LowestByte(flags);
      if (k >= count) return n;
      if (kTokenEnds.at[static_cast<unsigned char>(p[i + k])]) return i + k;
      i += k + 1;
    }
    return n;
  }
  while (i < n && !kTokenEnds.at[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

// Where the run of plain bytes of a quoted token from line[i] on ends: at the first '"' or
// '\\', or at n.
size_t QuotedRunEnd(const char* p, size_t i, size_t n) {
#if PLM_ORDER_VECTOR_SCAN
  if (n >= 16) return FirstFlagged<QuotedRunEndMask>(p, i, n);
#endif
  if (kWordScan && n >= 8) {
    while (i < n) {
      size_t count = 0;
      const uint64_t word = WordAt(p, i, n, count);
      const uint64_t flags = BytesEqual(word, '"') | BytesEqual(word, '\\');
      if (flags != 0) return i + LowestByte(flags);  // never a byte past the line's end, zero
      i += count;
    }
    return n;
  }
  while (i < n && p[i] != '"' && p[i] != '\\') ++i;
  return i;
}

Error Bad(std::string message) { return Error(ErrorKind::kInput, std::move(message)); }

Error TooLong() {
  return Bad("a token longer than " + std::to_string(NameTable::kMaxNameBytes) + " bytes");
}

// The quoted token that starts at line[i], its unescaped text written to `pOut`; moves `i` past
// it. A token too long for a name is only looked at to its end: its bytes past the limit are
// not kept, so that the room a token takes stays bounded.
Error TakeQuoted(std::string_view line, size_t& i, std::vector<Token>& tokens, char*& pOut) {
  const size_t n = line.size();
  char* const pToken = pOut;
  char* out = pOut;  // kept apart from pOut, which the bytes written could alias
  ++i;
  bool closed = false;
  size_t length = 0;
  // Writes `count` bytes of the token from `p`: those within the longest name and one more.
  const auto put = [&](const char* p, size_t count) {
    const size_t room =
        length <= NameTable::kMaxNameBytes ? NameTable::kMaxNameBytes + 1 - length : 0;
    const size_t kept = std::min(count, room);
    if (kept > 0) std::memcpy(out, p, kept);
    out += kept;
    length += count;
  };
  while (i < n) {
    const size_t end = QuotedRunEnd(line.data(), i, n);
    put(line.data() + i, end - i);
    i = end;
    if (i == n) break;
    if (line[i++] == '"') {
      closed = true;
      break;
    }
    if (i == n) return Bad("unterminated quote");
    if (line[i] != '"' && line[i] != '\\')
      return Bad("unknown escape \\" + Printable(line.substr(i, Utf8Run(line, i))) +
                 " in quotes (only \\\" and \\\\ are known)");
    put(line.data() + i++, 1);
  }
  pOut = out;
  if (!closed) return Bad("unterminated quote");
  if (i < n && !IsSpace(line[i]) && line[i] != '#')
    return Bad("a closing quote must end its token");
  if (length > NameTable::kMaxNameBytes) return TooLong();
  tokens.push_back(Token{std::string_view(pToken, out - pToken), 0});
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

namespace {

// TokenizeSome(), and with `checkNul` false for a line known to hold no NUL byte.
PLM_ORDER_INLINE_CALLS Error TokenizeFrom(std::string_view line, size_t& i, size_t maxTokens,
                                          std::vector<Token>& tokens, char*& pOut,
                                          const char* pOutEnd, bool& more, bool checkNul) {
  more = false;
  if (checkNul && i == 0 && std::memchr(line.data(), '\0', line.size()) != nullptr)
    return Bad("NUL byte");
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
    i = UnquotedEnd(line.data(), i, n);
    if (i < n && line[i] == '"')
      return Bad("a double quote inside a token: put the whole token in quotes");
    if (i - start > NameTable::kMaxNameBytes) return TooLong();
    tokens.push_back(Token{line.substr(start, i - start), 0});
  }
}

}  // namespace

Error TokenizeSome(std::string_view line, size_t& i, size_t maxTokens, std::vector<Token>& tokens,
                   char*& pOut, const char* pOutEnd, bool& more) {
  return TokenizeFrom(line, i, maxTokens, tokens, pOut, pOutEnd, more, true);
}

Error Tokenize(std::string_view line, std::vector<Token>& tokens, char*& pOut) {
  size_t i = 0;
  bool more = false;
  return TokenizeFrom(line, i, SIZE_MAX, tokens, pOut, nullptr, more, true);
}

Error TokenizeWithoutNul(std::string_view line, std::vector<Token>& tokens, char*& pOut) {
  size_t i = 0;
  bool more = false;
  return TokenizeFrom(line, i, SIZE_MAX, tokens, pOut, nullptr, more, false);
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
