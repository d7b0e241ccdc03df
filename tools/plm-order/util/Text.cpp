// Escaping for terminals and UTF-8 checking.

#include "util/Text.h"

#include <algorithm>
#include <cstdint>

namespace plmorder {

namespace {

// Appends `text` to `out` as Printable() describes, and with \" and \\ when `quoting`.
void AppendPrintable(std::string& out, std::string_view text, bool quoting) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (quoting && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Utf8Length accepts control bytes as one-byte characters, so they are sorted out first: 0x1B
    // becomes \x1B, while tab passes.
    const size_t length = (c < 0x20 && c != '\t') || c == 0x7F ? 0 : Utf8Length(text.substr(i));
    if (length == 0) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      // Only one byte is skipped, so the next is judged afresh: C3 41 gives \xC3 and then A.
      ++i;
    } else {
      out.append(text.data() + i, length);
      i += length;
    }
  }
}

}  // namespace

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  AppendPrintable(quoted, text, true);
  quoted += '"';
  return quoted;
}

// The bytes of the character at text[i]: its UTF-8 sequence, or the one byte when invalid.
size_t Utf8Run(std::string_view text, size_t i) {
  return std::max<size_t>(1, Utf8Length(text.substr(i)));
}

size_t Utf8Length(std::string_view text) {
  if (text.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  size_t length;
  uint32_t min;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    length = 2;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and
  // 4. E2 82 AC starts with 2, becomes 0x82 and ends as 0x20AC.
  uint32_t code = c & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const unsigned char d = static_cast<unsigned char>(text[i]);
    if ((d & 0xC0) != 0x80) return 0;
    code = (code << 6) | (d & 0x3F);
  }
  // Refuses overlong forms, surrogates and codes past the Unicode range: C0 80 decodes to 0, below
  // the minimum 0x80 for two bytes.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::string Printable(std::string_view text) {
  std::string out;
  AppendPrintable(out, text, false);
  return out;
}

void AppendPrintable(std::string& out, std::string_view text) {
  // Most names are plain ASCII, which goes in as it is.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      // Nothing has been appended yet, so the escaping pass can start over from the first byte. A
      // tab also leads here, and is kept there.
      AppendPrintable(out, text, false);
      return;
    }
  }
  out.append(text.data(), text.size());
}

// Walks the text by the same rules as the escaping AppendPrintable without quoting, but writes
// each piece at once; the two must stay in step.
void PutPrintable(std::FILE* out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = (c < 0x20 && c != '\t') || c == 0x7F ? 0 : Utf8Length(text.substr(i));
    if (length == 0) {
      const char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
      std::fwrite(escaped, 1, sizeof escaped, out);
      ++i;
    } else {
      std::fwrite(text.data() + i, 1, length, out);
      i += length;
    }
  }
}

std::string ShortPrintable(std::string_view text) {
  size_t end = 0;
  // Counts characters of the input, not bytes or escaped output: 100 two-byte characters are cut
  // at byte 128 and marked "... (200 bytes)". Stepping by whole sequences keeps the cut from
  // splitting a character.
  for (size_t characters = 0; end < text.size() && characters < kShortNameCharacters; ++characters)
    end += Utf8Run(text, end);
  if (end == text.size()) return Printable(text);
  return Printable(text.substr(0, end)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace plmorder
