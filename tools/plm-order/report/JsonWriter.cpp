// The streaming JSON writer: separators by the stack of open containers, strings escaped.

#include "report/JsonWriter.h"

#include <cstdint>
#include <cstring>

#include "util/Text.h"

namespace plmorder {

namespace {

// Printable ASCII other than the quote and the backslash: written as it is.
bool Plain(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return static_cast<unsigned>(u - 0x20) < 0x60 && u != '"' && u != '\\';
}

// Whether one of the eight bytes of x is not plain: exact for the word as a whole (the
// tests below flag some byte if and only if one matches).
bool AnyNotPlain(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHigh = 0x8080808080808080u;
  const auto anyZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const uint64_t below = (x - kOnes * 0x20) & ~x & kHigh;  // exact once no byte has bit 7
  return ((x & kHigh) | below | anyZero(x ^ (kOnes * '"')) | anyZero(x ^ (kOnes * '\\'))) != 0;
}

// The end of the run of plain bytes that starts at i: eight bytes at a time, then byte by byte.
size_t PlainEnd(std::string_view text, size_t i) {
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (AnyNotPlain(word)) break;
  }
  while (i < text.size() && Plain(text[i])) ++i;
  return i;
}

// `text` as a JSON string into `out`, the Writer or a JsonWriter's stage.
template <typename Out>
void PutString(Out& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out.Put('"');
  size_t i = 0;
  while (i < text.size()) {
    // Plain bytes go out a run at a time; most strings are one such run.
    const size_t plain = PlainEnd(text, i);
    if (plain > i) {
      out.Put(text.substr(i, plain - i));
      i = plain;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out.Put('\\');
      out.Put(static_cast<char>(c));
      ++i;
    } else if (c < 0x20) {
      out.Put("\\u00");
      out.Put(kHex[c >> 4]);
      out.Put(kHex[c & 0xF]);
      ++i;
    } else {
      const size_t length = Utf8Length(text.substr(i));
      if (length == 0) {
        out.Put("\\ufffd");
        ++i;
      } else {
        out.Put(text.substr(i, length));
        i += length;
      }
    }
  }
  out.Put('"');
}

}  // namespace

void JsonWriter::SeparateElement() {
  if (_open.empty()) return;
  Open& open = _open.back();
  if (open.layout == Layout::kLines) {
    if (!open.empty) Put(',');
    Put('\n');
    for (size_t depth = 0; depth < _open.size(); ++depth) Put("  ");
  } else if (!open.empty) {
    Put(", ");
  }
  open.empty = false;
}

void JsonWriter::Begin(char bracket, Layout layout) {
  Separate();
  Put(bracket);
  _open.push_back(Open{layout, true});
}

void JsonWriter::End(char bracket) {
  const Open open = _open.back();
  _open.pop_back();
  if (open.layout == Layout::kLines && !open.empty) {
    Put('\n');
    for (size_t depth = 0; depth < _open.size(); ++depth) Put("  ");
  }
  Put(bracket);
}

void JsonWriter::BeginObject(Layout layout) { Begin('{', layout); }
void JsonWriter::EndObject() { End('}'); }
void JsonWriter::BeginArray(Layout layout) { Begin('[', layout); }
void JsonWriter::EndArray() { End(']'); }

void JsonWriter::String(std::string_view text) {
  Separate();
  PutString(*this, text);
}

void JsonWriter::Drain() {
  if (_staged == 0) return;
  _out.Put(std::string_view(_stage, _staged));
  _staged = 0;
}

void PutJsonString(Writer& out, std::string_view text) { PutString(out, text); }

}  // namespace plmorder
