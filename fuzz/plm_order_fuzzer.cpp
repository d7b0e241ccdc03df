// Fuzz target: the whole of plm-order in-process, through RunPlmOrder. The first input byte
// chooses the options (pair list or structure file, migration, JSON, generations, explanations,
// DOT, breaking cycles, the strict list), the rest is the file, read from standard input. Every
// run is checked:
//   - the status is 0, 1 or 2;
//   - status 2 comes with "plm-order: <stdin>:LINE: " where LINE is a line of the input, and
//     nothing on stdout;
//   - otherwise the order names entities of the file, each once, and every aggregation
//     relation between two of them is respected, but for those --break-cycles names as set
//     aside; the --json text is valid JSON;
//   - after --break-cycles no entity is left unplaced for a cycle;
//   - with the DOT bit, --dot, --dot-problems and --trace-file go to files in memory (a folder
//     of /dev/shm): after status 2 none of them exists, otherwise each DOT file is one DOT graph
//     whose quoted strings hold no control byte and no invalid UTF-8, and the trace, unless no
//     computation ran, is whole lines that start with the computation's name;
//   - what --explain, --json and the notes print stays within a constant times the input, plus
//     a bounded amount per entity and per line (names long enough to break that bound only
//     fit in an input of some 10 kB: run the target with -max_len=16384 or more);
//   - the block reader (--threads 3, cut into three parts however short the file), from a
//     stream and from a regular file, gives the same status, stdout and stderr as the
//     sequential reader (--threads 1).
// A broken invariant aborts with what was seen.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/PlmOrder.h"
#include "input/PairReader.h"
#include "input/StructureReader.h"
#include "util/Text.h"

namespace {

enum Option : uint8_t {
  kPairs = 1,
  kMigration = 2,
  kJson = 4,
  kLevels = 8,
  kExplain = 16,
  kDot = 32,
  kBreakCycles = 64,
  kStrict = 128,
};

[[noreturn]] void Broken(const char* what, const std::string& out, const std::string& err) {
  std::fprintf(stderr, "plm_order_fuzzer: %s\n--- stdout ---\n%s\n--- stderr ---\n%s\n", what,
               out.c_str(), err.c_str());
  std::abort();
}

// A strict JSON checker (RFC 8259): true when `text` is one JSON value and white space.
class JsonChecker {
 public:
  explicit JsonChecker(std::string_view text) : _t(text) {}

  bool Check() {
    Space();
    if (!Value(0)) return false;
    Space();
    return _i == _t.size();
  }

 private:
  static constexpr int kMaxDepth = 64;

  void Space() {
    while (_i < _t.size() && (_t[_i] == ' ' || _t[_i] == '\t' || _t[_i] == '\n' || _t[_i] == '\r'))
      ++_i;
  }
  bool Eat(char c) {
    if (_i < _t.size() && _t[_i] == c) {
      ++_i;
      return true;
    }
    return false;
  }
  bool Word(const char* word) {
    const size_t n = std::strlen(word);
    if (_t.substr(_i, n) != word) return false;
    _i += n;
    return true;
  }
  bool Digits() {
    const size_t start = _i;
    while (_i < _t.size() && _t[_i] >= '0' && _t[_i] <= '9') ++_i;
    return _i > start;
  }
  bool Number() {
    Eat('-');
    if (Eat('0')) {
    } else if (!Digits()) {
      return false;
    }
    if (Eat('.') && !Digits()) return false;
    if (Eat('e') || Eat('E')) {
      if (!Eat('+')) Eat('-');
      if (!Digits()) return false;
    }
    return true;
  }
  bool String() {
    if (!Eat('"')) return false;
    while (_i < _t.size()) {
      const unsigned char c = static_cast<unsigned char>(_t[_i++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (_i == _t.size()) return false;
        const char e = _t[_i++];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k) {
            if (_i == _t.size() || !std::isxdigit(static_cast<unsigned char>(_t[_i]))) return false;
            ++_i;
          }
        } else if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
          return false;
        }
      } else if (c >= 0x80) {
        // The writers turn invalid UTF-8 into U+FFFD: every byte above 0x7F is part of a
        // valid sequence.
        size_t length = (c & 0xE0) == 0xC0   ? 2
                        : (c & 0xF0) == 0xE0 ? 3
                        : (c & 0xF8) == 0xF0 ? 4
                                             : 0;
        if (length == 0 || _i + length - 1 > _t.size()) return false;
        for (size_t k = 1; k < length; ++k)
          if ((static_cast<unsigned char>(_t[_i++]) & 0xC0) != 0x80) return false;
      }
    }
    return false;
  }
  bool Value(int depth) {
    if (depth > kMaxDepth || _i == _t.size()) return false;
    const char c = _t[_i];
    if (c == '{') {
      ++_i;
      Space();
      if (Eat('}')) return true;
      for (;;) {
        Space();
        if (!String()) return false;
        Space();
        if (!Eat(':')) return false;
        Space();
        if (!Value(depth + 1)) return false;
        Space();
        if (Eat('}')) return true;
        if (!Eat(',')) return false;
      }
    }
    if (c == '[') {
      ++_i;
      Space();
      if (Eat(']')) return true;
      for (;;) {
        Space();
        if (!Value(depth + 1)) return false;
        Space();
        if (Eat(']')) return true;
        if (!Eat(',')) return false;
      }
    }
    if (c == '"') return String();
    if (c == 't') return Word("true");
    if (c == 'f') return Word("false");
    if (c == 'n') return Word("null");
    return Number();
  }

  std::string_view _t;
  size_t _i = 0;
};

// The line count of `input` as the reader numbers lines.
size_t LineCount(const std::string& input) {
  size_t count = 1;
  for (char c : input) count += c == '\n';
  return count;
}

// A DOT checker after the grammar of the DOT language: one graph of statements (nodes, edges,
// attribute lists, ID=ID, subgraphs), IDs as names, numerals, quoted strings or HTML strings,
// comments. Our writers also promise that no quoted string holds a control byte (a label
// escapes them) or invalid UTF-8, so that every renderer writes well-formed text from them.
class DotChecker {
 public:
  explicit DotChecker(std::string_view text) : _t(text) {}

  // True when the text is one DOT graph; else `Why()` says what broke.
  bool Check() {
    Space();
    Keyword("strict");
    if (Keyword("digraph")) {
      _edge = "->";
    } else if (Keyword("graph")) {
      _edge = "--";
    } else {
      return Fail("no graph or digraph");
    }
    if (!Peek('{') && !Id()) return false;
    if (!Block(0)) return false;
    Space();
    return _i == _t.size() || Fail("text after the graph");
  }
  const std::string& Why() const { return _why; }

 private:
  static constexpr int kMaxDepth = 64;

  bool Fail(const char* why) {
    if (_why.empty()) _why = std::string(why) + " at byte " + std::to_string(_i);
    return false;
  }
  void Space() {
    for (;;) {
      while (_i < _t.size() && std::isspace(static_cast<unsigned char>(_t[_i]))) ++_i;
      if (_t.compare(_i, 2, "//") == 0 || (_t.compare(_i, 1, "#") == 0 && AtLineStart())) {
        while (_i < _t.size() && _t[_i] != '\n') ++_i;
      } else if (_t.compare(_i, 2, "/*") == 0) {
        const size_t end = _t.find("*/", _i + 2);
        _i = end == std::string_view::npos ? _t.size() : end + 2;
      } else {
        return;
      }
    }
  }
  bool AtLineStart() const { return _i == 0 || _t[_i - 1] == '\n'; }
  bool Peek(char c) {
    Space();
    return _i < _t.size() && _t[_i] == c;
  }
  bool Eat(char c) {
    if (!Peek(c)) return false;
    ++_i;
    return true;
  }
  static bool NameByte(unsigned char c, bool first) {
    return std::isalpha(c) || c == '_' || c >= 0x80 || (!first && std::isdigit(c));
  }
  // A keyword (any case), not followed by a name byte.
  bool Keyword(const char* word) {
    Space();
    const size_t n = std::strlen(word);
    if (_i + n > _t.size()) return false;
    for (size_t k = 0; k < n; ++k)
      if (std::tolower(static_cast<unsigned char>(_t[_i + k])) != word[k]) return false;
    if (_i + n < _t.size() && NameByte(static_cast<unsigned char>(_t[_i + n]), false)) return false;
    _i += n;
    return true;
  }
  bool Quoted() {
    ++_i;
    while (_i < _t.size() && _t[_i] != '"') {
      const unsigned char c = static_cast<unsigned char>(_t[_i]);
      if (c < 0x20 || c == 0x7F) return Fail("a control byte in a quoted string");
      if (c == '\\' && _i + 1 < _t.size()) {
        _i += 2;
        continue;
      }
      if (c >= 0x80) {
        const size_t length = plmorder::Utf8Length(_t.substr(_i));
        if (length == 0) return Fail("invalid UTF-8 in a quoted string");
        _i += length;
        continue;
      }
      ++_i;
    }
    if (_i == _t.size()) return Fail("a quoted string without its end");
    ++_i;
    return true;
  }
  bool Html() {
    int depth = 0;
    do {
      if (_i == _t.size()) return Fail("an HTML string without its end");
      depth += _t[_i] == '<' ? 1 : _t[_i] == '>' ? -1 : 0;
      ++_i;
    } while (depth > 0);
    return true;
  }
  bool Numeral() {
    const size_t start = _i;
    if (_t[_i] == '-') ++_i;
    bool digits = false;
    while (_i < _t.size() && std::isdigit(static_cast<unsigned char>(_t[_i]))) digits = ++_i;
    if (_i < _t.size() && _t[_i] == '.') {
      ++_i;
      while (_i < _t.size() && std::isdigit(static_cast<unsigned char>(_t[_i]))) digits = ++_i;
    }
    return digits || (_i = start, Fail("an ID expected"));
  }
  // One ID: a name, a numeral, a quoted string (joined to more by '+') or an HTML string.
  bool Id() {
    Space();
    if (_i == _t.size()) return Fail("an ID expected at the end");
    const unsigned char c = static_cast<unsigned char>(_t[_i]);
    if (c == '"') {
      if (!Quoted()) return false;
      while (Eat('+'))
        if (!Peek('"') || !Quoted()) return Fail("a quoted string expected after '+'");
      return true;
    }
    if (c == '<') return Html();
    if (NameByte(c, true)) {
      while (_i < _t.size() && NameByte(static_cast<unsigned char>(_t[_i]), false)) ++_i;
      return true;
    }
    return Numeral();
  }
  bool AttrLists() {
    while (Eat('[')) {
      while (!Eat(']')) {
        if (!Id()) return false;
        if (!Eat('=')) return Fail("'=' expected in an attribute list");
        if (!Id()) return false;
        if (!Eat(',')) Eat(';');
      }
    }
    return true;
  }
  // A node ID with its port, or a subgraph: one end of an edge.
  bool Operand(int depth) {
    Space();
    if (Peek('{') || Keyword("subgraph")) {
      if (!Peek('{') && !Id()) return false;
      return Block(depth + 1);
    }
    if (!Id()) return false;
    for (int k = 0; k < 2 && Eat(':'); ++k)
      if (!Id()) return false;
    return true;
  }
  bool EdgeOp() {
    Space();
    if (_t.compare(_i, 2, _edge) != 0) return false;
    _i += 2;
    return true;
  }
  bool Statement(int depth) {
    if (Keyword("graph") || Keyword("node") || Keyword("edge")) {
      if (!Peek('[')) return Fail("an attribute list expected");
      return AttrLists();
    }
    const size_t start = _i;
    if (!Operand(depth)) return false;
    if (Eat('=')) return _t[start] != '{' ? Id() : Fail("a subgraph before '='");
    bool edge = false;
    while (EdgeOp()) {
      edge = true;
      if (!Operand(depth)) return false;
    }
    (void)edge;
    return AttrLists();
  }
  bool Block(int depth) {
    if (depth > kMaxDepth) return Fail("subgraphs nested too deep");
    if (!Eat('{')) return Fail("'{' expected");
    while (!Eat('}')) {
      if (_i >= _t.size()) return Fail("'}' expected");
      if (!Statement(depth)) return false;
      Eat(';');
    }
    return true;
  }

  std::string_view _t;
  size_t _i = 0;
  const char* _edge = "->";
  std::string _why;
};

// The output files of a run with the DOT bit, in a folder of /dev/shm (memory) made for the run
// and removed after it; a run that breaks an invariant leaves it, with what it wrote.
struct MemoryFiles {
  MemoryFiles() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : P_tmpdir;
    folder = std::string(base) + "/plm_order_fuzzer." + std::to_string(getpid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
    dot = folder + "/graph.dot";
    problems = folder + "/problems.dot";
    trace = folder + "/trace.txt";
  }
  ~MemoryFiles() {
    for (const std::string* path : {&dot, &problems, &trace}) std::remove(path->c_str());
    rmdir(folder.c_str());
  }
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;
  std::string folder, dot, problems, trace;
};

// The file at `path`, removed; false when there is none.
bool Take(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  std::remove(path.c_str());
  return true;
}

// After a run with the DOT bit: status 2 leaves no output file; otherwise each is checked.
void CheckOutputFiles(const MemoryFiles& files, int status, const std::string& out,
                      const std::string& err) {
  std::string dot, problems, trace;
  const bool haveDot = Take(files.dot, dot);
  const bool haveProblems = Take(files.problems, problems);
  const bool haveTrace = Take(files.trace, trace);
  if (status == 2) {
    if (haveDot || haveProblems || haveTrace)
      Broken("an output file left after status 2", out, err);
    return;
  }
  if (!haveDot || !haveProblems || !haveTrace) Broken("an output file missing", out, err);
  for (const std::string* picture : {&dot, &problems}) {
    DotChecker checker(*picture);
    if (!checker.Check())
      Broken(("a DOT file that is no DOT: " + checker.Why()).c_str(), *picture, err);
  }
  // Empty when the list needed no computation (no listed entity in a relation).
  if (!trace.empty() && trace.compare(0, 18, "MORPLMREOrdering::") != 0)
    Broken("a trace that does not start with the computation", trace, err);
  if (!trace.empty() && trace.back() != '\n')
    Broken("a trace that does not end with a line break", trace, err);
}

// What --explain, --json and the notes wrote against the input: a constant times its size plus
// a bounded amount per entity and per line. A name may be written in full a few times (as a
// line's subject, in the JSON's lists), each byte as up to six (\u0019 in JSON); a name that
// is not a line's subject is cut to 40 bytes, each up to four (\x19), a line holding a few.
void CheckOutputSize(const std::string& input, size_t entities, const std::string& out,
                     const std::string& err) {
  constexpr size_t kPerByte = 32;
  constexpr size_t kPerItem = 1024;
  constexpr size_t kFixed = 4096;
  const size_t bound = kPerByte * input.size() + kPerItem * (entities + LineCount(input)) + kFixed;
  if (out.size() + err.size() > bound) Broken("more output than the input bounds", out, err);
}

// Runs plm-order on `input` as standard input; its stdout and stderr are memory streams.
// `input` as a regular file, which the block reader reads on its threads (a stream it reads on
// the calling thread).
std::FILE* OpenAsFile(const std::string& input) {
  const int fd = memfd_create("plm_order_fuzzer", 0);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < input.size();) {
    const ssize_t wrote = write(fd, input.data() + done, input.size() - done);
    if (wrote <= 0) std::abort();
    done += static_cast<size_t>(wrote);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
  return fdopen(fd, "rb");
}

// Runs plm-order on `input` as standard input: a stream, or with `asFile` a regular file.
int Run(const std::vector<std::string>& args, const std::string& input, std::string& out,
        std::string& err, bool asFile = false) {
  std::FILE* in =
      asFile ? OpenAsFile(input) : fmemopen(const_cast<char*>(input.data()), input.size(), "rb");
  char* pOut = nullptr;
  char* pErr = nullptr;
  size_t outSize = 0;
  size_t errSize = 0;
  std::FILE* outFile = open_memstream(&pOut, &outSize);
  std::FILE* errFile = open_memstream(&pErr, &errSize);
  if (in == nullptr || outFile == nullptr || errFile == nullptr) std::abort();
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int status =
      plmorder::RunPlmOrder(static_cast<int>(args.size()), argv.data(), in, outFile, errFile);
  std::fclose(in);
  std::fclose(outFile);
  std::fclose(errFile);
  out.assign(pOut, outSize);
  err.assign(pErr, errSize);
  std::free(pOut);
  std::free(pErr);
  return status;
}

void CheckBadInput(const std::string& input, const std::string& out, const std::string& err) {
  if (!out.empty()) Broken("status 2 with something on stdout", out, err);
  const std::string prefix = "plm-order: <stdin>:";
  if (err.compare(0, prefix.size(), prefix) != 0)
    Broken("status 2 without plm-order: <stdin>:", out, err);
  size_t i = prefix.size();
  unsigned long long line = 0;
  while (i < err.size() && err[i] >= '0' && err[i] <= '9' && line < 1ull << 40)
    line = line * 10 + static_cast<unsigned>(err[i++] - '0');
  if (i == prefix.size() || i == err.size() || err[i] != ':')
    Broken("status 2 without plm-order: <stdin>:LINE:", out, err);
  if (line < 1 || line > LineCount(input))
    Broken("status 2 names a line not in the input", out, err);
}

// The file lines of the relations --break-cycles set aside, from its notes on stderr.
std::vector<uint32_t> SetAsideLines(const std::string& err) {
  std::vector<uint32_t> lines;
  // A structure file's notes name the relation, a pair list's the pair.
  for (const std::string note :
       {"plm-order: set aside relation ", "plm-order: set aside the pair "}) {
    for (size_t at = err.find(note); at != std::string::npos; at = err.find(note, at + 1)) {
      // Only at the start of a line: a name may hold the same words.
      if (at > 0 && err[at - 1] != '\n') continue;
      const size_t end = err.find('\n', at);
      const size_t on = err.rfind(" on line ", end);
      if (on == std::string::npos || on < at) Broken("a set-aside note without its line", "", err);
      lines.push_back(static_cast<uint32_t>(std::strtoul(err.c_str() + on + 9, nullptr, 10)));
    }
  }
  return lines;
}

// The file, read again here on its own.
void ReadAgain(const std::string& input, bool pairs, plmorder::Structure& structure,
               const std::string& out, const std::string& err) {
  uint32_t line = 0;
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "rb");
  const plmorder::Error read = pairs ? plmorder::ReadPairs(in, "<stdin>", structure, line)
                                     : plmorder::ReadStructure(in, "<stdin>", structure, line);
  std::fclose(in);
  if (read.Failed()) Broken("the file reads badly on its own", out, err);
}

size_t EntityCount(const std::string& input, bool pairs, const std::string& out,
                   const std::string& err) {
  plmorder::Structure structure;
  ReadAgain(input, pairs, structure, out, err);
  size_t count = 0;
  for (plmorder::NameKind kind : structure.kinds) count += kind == plmorder::NameKind::kEntity;
  return count;
}

// Checks the order lines against the file, read again here on its own.
void CheckOrder(const std::string& input, bool pairs, bool migration, bool levels,
                const std::string& out, const std::string& err) {
  const std::vector<uint32_t> setAside = SetAsideLines(err);
  plmorder::Structure structure;
  ReadAgain(input, pairs, structure, out, err);

  std::vector<uint32_t> position(structure.names.Size(), 0);
  uint32_t placed = 0;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) Broken("the order does not end with a line break", out, err);
    std::string_view name(out.data() + start, end - start);
    if (levels) {
      const size_t tab = name.rfind('\t');
      if (tab == std::string_view::npos) Broken("a --levels line without a tab", out, err);
      name = name.substr(0, tab);
    }
    const uint32_t index = structure.names.Find(name);
    if (index == plmorder::NameTable::kNone ||
        structure.kinds[index] != plmorder::NameKind::kEntity)
      Broken("the order names what is no entity of the file", out, err);
    if (position[index] != 0) Broken("an entity printed twice", out, err);
    position[index] = ++placed;
    start = end + 1;
  }
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    if (!structure.types[plmorder::TypeOfLine(structure, i)].aggregation) continue;
    bool asideHere = false;
    for (uint32_t line : setAside)
      asideHere = asideHere || line == plmorder::FileLineOf(structure, i);
    if (asideHere) continue;
    const plmorder::RelationLine& own = structure.relations[i];
    const plmorder::RelationLine& ends =
        migration ? own : structure.relations[plmorder::FirstLineOf(structure, i)];
    const uint32_t before = position[ends.aggregating];
    const uint32_t after = position[ends.aggregated];
    if (ends.aggregating != ends.aggregated && before != 0 && after != 0 && before > after)
      Broken("an aggregated entity printed before the entity aggregating it", out, err);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = pData[0];
  const std::string input(reinterpret_cast<const char*>(pData) + 1, size - 1);
  if (input.empty()) return 0;  // fmemopen wants at least one byte
  std::vector<std::string> args{"plm-order", "--threads", "1"};
  if (options & kPairs) args.push_back("--pairs");
  if (options & kMigration) args.push_back("--migration");
  if (options & kJson) args.push_back("--json");
  if (options & kLevels) args.push_back("--levels");
  if (options & kExplain) args.push_back("--explain");
  if (options & kBreakCycles) args.push_back("--break-cycles");
  if (options & kStrict) args.push_back("--strict");
  std::unique_ptr<MemoryFiles> pFiles;
  if (options & kDot) {
    pFiles = std::make_unique<MemoryFiles>();
    args.insert(args.end(), {"--dot", pFiles->dot, "--dot-problems", pFiles->problems,
                             "--trace-file", pFiles->trace});
  }
  args.push_back("-");

  std::string out;
  std::string err;
  const int status = Run(args, input, out, err);
  if (status < 0 || status > 2) Broken("a status other than 0, 1 or 2", out, err);
  // Checked, and removed, before the second run writes them again.
  if (pFiles != nullptr) CheckOutputFiles(*pFiles, status, out, err);
  std::vector<std::string> threaded = args;
  threaded[2] = "3";
  std::string threadedOut;
  std::string threadedErr;
  for (bool asFile : {false, true}) {
    if (Run(threaded, input, threadedOut, threadedErr, asFile) != status || threadedOut != out ||
        threadedErr != err)
      Broken((std::string("--threads 3 ") + (asFile ? "from a file" : "from a stream") +
              " differs from --threads 1, which gave this; --threads 3 gave\n" + threadedOut +
              "\n--- its stderr ---\n" + threadedErr)
                 .c_str(),
             out, err);
  }
  if (status == 2) {
    CheckBadInput(input, out, err);
    return 0;
  }
  if (options & kJson) {
    if (!JsonChecker(out).Check()) Broken("--json printed what is no JSON", out, err);
    if ((options & kBreakCycles) &&
        out.find("\"status\": \"cycles-broken\"") != std::string::npos &&
        (out.find("\"reason\": \"on-cycle\"") != std::string::npos ||
         out.find("\"reason\": \"behind-cycle\"") != std::string::npos))
      Broken("an entity left on or behind a cycle after --break-cycles", out, err);
  } else {
    CheckOrder(input, options & kPairs, options & kMigration, options & kLevels, out, err);
  }
  if (options & (kJson | kExplain))
    CheckOutputSize(input, EntityCount(input, options & kPairs, out, err), out, err);
  return 0;
}
