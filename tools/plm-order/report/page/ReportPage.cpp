// The report page: the page's assets come from the build (ReportPageAssets.cpp, generated
// from page.html, page.css and page.js), split where the run's data goes.

#include "report/page/ReportPage.h"

#include <stdio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "input/NameTable.h"
#include "util/Text.h"

namespace plmorder {

// Generated at build time: the page up to where its data goes, and from there to the end.
extern const char kReportPageHead[];
extern const char kReportPageTail[];

namespace {

// A stream that escapes JSON text for an HTML script element as it passes it on to a file.
// The five characters are escaped as \uXXXX, which a JSON reader takes for the same
// characters: they occur only inside strings. U+2028 and U+2029 (E2 80 A8, E2 80 A9) may be
// split across two writes, so the bytes of a partial match are held back.
class ScriptEscaper {
 public:
  explicit ScriptEscaper(std::FILE* out) : _out(out) {}
  ScriptEscaper(const ScriptEscaper&) = delete;
  ScriptEscaper& operator=(const ScriptEscaper&) = delete;

  // The stream the JSON is written to, unbuffered: the JSON writer buffers already.
  std::FILE* Open() {
    cookie_io_functions_t functions{};
    functions.write = &ScriptEscaper::Write;
    functions.close = &ScriptEscaper::Close;
    std::FILE* pStream = fopencookie(this, "w", functions);
    if (pStream != nullptr) std::setvbuf(pStream, nullptr, _IONBF, 0);
    return pStream;
  }
  int Error() const { return _error; }

 private:
  // The cookie functions of the stream. A failed write returns 0 with errno set (never a
  // negative count, which the C library would take for a huge one), a failed close EOF.
  static ssize_t Write(void* pCookie, const char* pData, size_t size) {
    ScriptEscaper& self = *static_cast<ScriptEscaper*>(pCookie);
    return self.Escape(pData, size) && self.Drain() ? static_cast<ssize_t>(size) : 0;
  }
  static int Close(void* pCookie) {
    ScriptEscaper& self = *static_cast<ScriptEscaper*>(pCookie);
    return self.Finish() ? 0 : EOF;
  }

  // True for the bytes that may need an escape: the three characters and the first byte of
  // U+2028 and U+2029.
  static bool Special(unsigned char c) {
    static const std::array<bool, 256> kSpecial = [] {
      std::array<bool, 256> special{};
      special['<'] = special['>'] = special['&'] = special[0xE2] = true;
      return special;
    }();
    return kSpecial[c];
  }

  // The end of the run of bytes from i that need no escape: a block at a time while no byte
  // of the block is special (a loop the compiler turns into vector compares), then byte by
  // byte. Most of the JSON is such runs.
  static size_t PlainEnd(const char* pData, size_t i, size_t size) {
    constexpr size_t kBlock = 32;
    for (; i + kBlock <= size; i += kBlock) {
      unsigned char special = 0;  // a byte, not a bool, for the compiler to vectorize
      for (size_t k = 0; k < kBlock; ++k) {
        const unsigned char c = static_cast<unsigned char>(pData[i + k]);
        special |= static_cast<unsigned char>((c == '<') | (c == '>') | (c == '&') | (c == 0xE2));
      }
      if (special != 0) break;
    }
    while (i < size && !Special(static_cast<unsigned char>(pData[i]))) ++i;
    return i;
  }

  bool Escape(const char* pData, size_t size) {
    size_t i = 0;
    while (i < size) {
      if (_held > 0) {
        if (!Step(static_cast<unsigned char>(pData[i]))) return false;
        ++i;
        continue;
      }
      const size_t plain = PlainEnd(pData, i, size);
      if (!Append(pData + i, plain - i)) return false;
      if (plain == size) break;
      if (!Step(static_cast<unsigned char>(pData[plain]))) return false;
      i = plain + 1;
    }
    return true;
  }

  // One byte that may begin, continue or end an escape.
  bool Step(unsigned char c) {
    if (_held == 1) {
      _held = 0;
      if (c == 0x80) {
        _held = 2;
        return true;
      }
      if (!Append("\xE2", 1)) return false;
    } else if (_held == 2) {
      _held = 0;
      if (c == 0xA8) return Append("\\u2028", 6);
      if (c == 0xA9) return Append("\\u2029", 6);
      if (!Append("\xE2\x80", 2)) return false;
    }
    switch (c) {
      case '<':
        return Append("\\u003c", 6);
      case '>':
        return Append("\\u003e", 6);
      case '&':
        return Append("\\u0026", 6);
      case 0xE2:
        _held = 1;
        return true;
      default: {
        const char byte = static_cast<char>(c);
        return Append(&byte, 1);
      }
    }
  }

  bool Finish() {
    const bool ok = _held == 1 ? Append("\xE2", 1) : _held == 2 ? Append("\xE2\x80", 2) : true;
    _held = 0;
    return ok && Drain();
  }

  // Collects escaped text in the buffer, passing it on when it is full. A run as long as the
  // buffer goes to the file as it is, after what was collected.
  bool Append(const char* pText, size_t size) {
    if (size >= sizeof _buffer) return Drain() && PassOn(pText, size);
    while (size > 0) {
      if (_used == sizeof _buffer && !Drain()) return false;
      const size_t part = std::min(size, sizeof _buffer - _used);
      std::memcpy(_buffer + _used, pText, part);
      _used += part;
      pText += part;
      size -= part;
    }
    return true;
  }

  bool Drain() {
    const size_t used = _used;
    _used = 0;
    return PassOn(_buffer, used);
  }

  bool PassOn(const char* pText, size_t size) {
    if (size == 0 || (std::fwrite(pText, 1, size, _out) == size && !std::ferror(_out)))
      return _error == 0;
    if (_error == 0) _error = errno != 0 ? errno : EIO;
    errno = _error;
    return false;
  }

  std::FILE* _out;
  int _held = 0;  // bytes of E2 80 A8/A9 seen and not yet passed on
  int _error = 0;
  size_t _used = 0;
  char _buffer[size_t{1} << 16];
};

// A JSON string for the page's run block, escaped for the script element like the data; bytes
// that are no valid UTF-8 become U+FFFD.
void AppendJsonString(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      const size_t length = Utf8Length(text.substr(i));
      const std::string_view sequence = text.substr(i, length);
      if (length == 0) {
        out += "\\ufffd";
        ++i;
      } else if (sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9") {
        out += sequence[2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += length;
      } else {
        out.append(sequence.data(), length);
        i += length;
      }
    }
  }
  out += '"';
}

std::string RunJson(const ReportRun& run) {
  std::string json = "{\"file\": ";
  AppendJsonString(json, run.file);
  json += ", \"arguments\": [";
  for (size_t i = 0; i < run.arguments.size(); ++i) {
    if (i > 0) json += ", ";
    AppendJsonString(json, run.arguments[i]);
  }
  json += "], \"exit_status\": " + std::to_string(run.exitStatus) + ", \"version\": ";
  AppendJsonString(json, run.version);
  json += '}';
  return json;
}

}  // namespace

bool WriteReportPage(std::FILE* out, const ReportRun& run,
                     const std::function<bool(std::FILE*)>& writeJson, int& error) {
  error = 0;
  const auto put = [&](std::string_view text) {
    if (error != 0) return false;
    // An unbuffered stream may count bytes it failed to write: its error flag tells.
    if (std::fwrite(text.data(), 1, text.size(), out) == text.size() && !std::ferror(out))
      return true;
    error = errno != 0 ? errno : EIO;
    return false;
  };
  if (!put(kReportPageHead)) return false;
  if (!put("<script type=\"application/json\" id=\"plm-run\">")) return false;
  if (!put(RunJson(run))) return false;
  if (!put("</script>\n<script type=\"application/json\" id=\"plm-data\">")) return false;

  // Too large for the stack of a deep caller: on the heap.
  const std::unique_ptr<ScriptEscaper> pEscaper = std::make_unique<ScriptEscaper>(out);
  ScriptEscaper& escaper = *pEscaper;
  // Closed however the JSON's writing ends, so that memory running out in the middle of it
  // leaves no stream open.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pJson(escaper.Open(), &std::fclose);
  if (pJson == nullptr) {
    error = errno != 0 ? errno : ENOMEM;
    return false;
  }
  const bool jsonWritten = writeJson(pJson.get()) && !std::ferror(pJson.get());
  const bool closed = std::fclose(pJson.release()) == 0;
  if (!jsonWritten || !closed || escaper.Error() != 0) {
    error = escaper.Error() != 0 ? escaper.Error() : (errno != 0 ? errno : EIO);
    return false;
  }
  if (!put("</script>\n") || !put(kReportPageTail)) return false;
  if (std::fflush(out) == 0 && !std::ferror(out)) return true;
  error = errno != 0 ? errno : EIO;
  return false;
}

std::vector<GroupDrawing> DrawGroups(const Structure& structure, const OrderAnalysis& groups,
                                     const std::vector<SetAsideRelation>& setAside,
                                     bool migration) {
  std::vector<GroupDrawing> drawings(groups.groups.size());
  for (const SetAsideRelation& r : setAside)
    if (r.group < drawings.size()) drawings[r.group].setAside.push_back(r);
  // Per name: its index among its group's members, for the groups that are drawn.
  std::vector<uint32_t> memberIndex(groups.groupOf.size(), NameTable::kNone);
  for (const CycleGroup& group : groups.groups) {
    if (group.members.size() > kDrawnGroupMembers) continue;
    for (uint32_t k = 0; k < group.members.size(); ++k) memberIndex[group.members[k]] = k;
  }
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    if (!IsAggregationLine(structure, i)) continue;
    const RelationLine& line = LinkedEnds(structure, i, migration);
    const uint32_t g = groups.groupOf[line.aggregating];
    if (g == NameTable::kNone || groups.groupOf[line.aggregated] != g) continue;
    if (memberIndex[line.aggregating] != NameTable::kNone)
      drawings[g].arcs.emplace_back(memberIndex[line.aggregating], memberIndex[line.aggregated]);
  }
  return drawings;
}

}  // namespace plmorder
