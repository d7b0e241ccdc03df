// The block reader against the sequential one. Every input is run with --threads 1 (the
// sequential reader) and with several thread counts (the block reader, cut into as many parts
// as threads however small the file), from a file and from standard input, and everything a
// user sees must be the same: the exit status, stdout and stderr. The inputs are random
// structure files and pair lists, good and with faults planted on random lines (several in a
// file, so that a later part's fault must not hide an earlier one), lines long enough to be
// read a window at a time, and files cut at every length. The windows themselves, shared by both
// readers, are checked against tokenizing and recording the whole line at once.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cli/PlmOrder.h"
#include "input/ArrayGrowth.h"
#include "input/BlockReader.h"
#include "input/NameTable.h"
#include "input/PairReader.h"
#include "input/StructureBuilder.h"
#include "input/StructureReader.h"
#include "input/StructureTokenizer.h"
#include "util/Memory.h"
#include "util/Text.h"

namespace {

struct RunOutput {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
  return text;
}

// Runs plm-order in-process with `in` as its standard input.
RunOutput RunOn(std::FILE* in, std::vector<std::string> args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::vector<std::string> words{"plm-order"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  RunOutput output;
  output.status = plmorder::RunPlmOrder(static_cast<int>(words.size()), argv.data(), in, out, err);
  output.out = ReadAll(out);
  output.err = ReadAll(err);
  std::fclose(out);
  std::fclose(err);
  return output;
}

// Runs plm-order in-process on `content`, given as a file or on standard input.
RunOutput Run(const std::string& content, std::vector<std::string> args, bool fromStdin) {
  // Each test runs in a process of its own, maybe beside the others.
  const std::string path = std::string(::testing::TempDir()) + "plm_order_threads_test_" +
                           std::to_string(getpid()) + ".plm";
  std::FILE* in = std::tmpfile();
  if (fromStdin) {
    std::fwrite(content.data(), 1, content.size(), in);
    std::rewind(in);
    args.push_back("-");
  } else {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    args.push_back(path);
  }
  const RunOutput output = RunOn(in, args);
  std::fclose(in);
  // The path in messages is the same in every run; standard input is named <stdin>.
  return output;
}

// Runs `content` with one thread and with several, and expects the same of all.
void ExpectSameWithThreads(const std::string& content, const std::vector<std::string>& options,
                           const std::string& what) {
  for (bool fromStdin : {false, true}) {
    std::vector<std::string> one = options;
    one.insert(one.begin(), {"--threads", "1"});
    const RunOutput reference = Run(content, one, fromStdin);
    for (const char* threads : {"2", "3", "8"}) {
      std::vector<std::string> many = options;
      many.insert(many.begin(), {"--threads", threads});
      const RunOutput run = Run(content, many, fromStdin);
      SCOPED_TRACE(what + " with --threads " + threads + (fromStdin ? " from stdin" : ""));
      EXPECT_EQ(run.status, reference.status);
      EXPECT_EQ(run.out, reference.out);
      EXPECT_EQ(run.err, reference.err);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A name from a small pool, so that names repeat and are used in several ways.
std::string Name(std::mt19937& random, int pool) {
  const int n = std::uniform_int_distribution<int>(0, pool - 1)(random);
  switch (n % 7) {
    case 0:
      return "\"n " + std::to_string(n) + "\"";  // quoted, with a space
    case 1:
      return "\"q\\\"" + std::to_string(n) + "\\\\\"";  // quoted, with escapes
    default:
      return "n" + std::to_string(n);
  }
}

const char* const kTypes[] = {"\"Proposed Activities\"", "\"Realized Activities\"",
                              "ParameterAggregation", "Link", "Note"};

// A random structure file: type lines, rel lines, order lines, comments and blank lines.
std::string StructureFile(std::mt19937& random, int lines, int pool) {
  std::string text;
  if (random() % 4 == 0) text += "\xEF\xBB\xBF";
  text += "type Link relation 7\n";
  if (random() % 2 == 0) text += "type Note entity\n";
  for (int i = 0; i < lines; ++i) {
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (kind < 6) {
      // Relation IDs from their own pool mostly, so that IDs repeat with other ends.
      const std::string id =
          random() % 8 == 0 ? Name(random, pool) : "r" + std::to_string(random() % (pool * 2));
      text += "rel " + id + " " + kTypes[random() % 4] + " " + Name(random, pool) + " " +
              Name(random, pool);
    } else if (kind < 8) {
      text += "order";
      const int count = 1 + static_cast<int>(random() % 6);
      for (int k = 0; k < count; ++k) text += " " + Name(random, pool);
    } else if (kind == 8) {
      text += random() % 2 == 0 ? "# a comment" : "";
    } else {
      text +=
          "type Extra" + std::to_string(random() % 3) + " relation " + std::to_string(random() % 3);
    }
    if (random() % 5 == 0) text += "  # trailing";
    text += random() % 10 == 0 ? "\r\n" : "\n";
  }
  return text;
}

// Faults a structure file can have, one whole line each.
const char* const kFaults[] = {
    "rel broken \"Proposed Activities\" a",  // too few names
    "frobnicate a b",                        // unknown statement
    "rel r1 Undeclared a b",                 // unknown type
    "rel \"\" Link a b",                     // empty name
    "order n1 \"\" n2",                      // empty name among good ones
    "rel n1 Link a b",                       // an entity used as a relation, likely
    "rel r1 Link x y",                       // a relation of another type, likely
    "order r1",                              // a relation used as an entity, likely
    "rel \"open Link a b",                   // unterminated quote
    "order a\"b",                            // a quote inside a token
    "type Link relation 8",                  // declared again differently
    "type Bad relation nine",                // not a number
    "order",                                 // nothing to order
    "rel x Link a\0b c",                     // a NUL byte
    "type Late relation 1",                  // declared after a use (with the next)
};

std::string WithFaults(std::string text, std::mt19937& random, int faults) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  for (int f = 0; f < faults; ++f) {
    const size_t at = starts[random() % starts.size()];
    const size_t which = random() % (sizeof kFaults / sizeof kFaults[0]);
    std::string fault(kFaults[which],
                      which == 13 ? 16 : std::char_traits<char>::length(kFaults[which]));
    if (which == 14) fault = "rel late Late a b\ntype Late relation 1";
    text.insert(at, fault + "\n");
  }
  return text;
}

TEST(BlockReader, RandomStructureFilesReadAsOnOneThread) {
  std::mt19937 random(20250101);
  for (int round = 0; round < 60; ++round) {
    const int lines = 1 + static_cast<int>(random() % 400);
    const std::string text = StructureFile(random, lines, 3 + static_cast<int>(random() % 200));
    const std::vector<std::string> options =
        round % 3 == 0   ? std::vector<std::string>{"--json"}
        : round % 3 == 1 ? std::vector<std::string>{"--migration", "--explain"}
                         : std::vector<std::string>{};
    ExpectSameWithThreads(text, options, "good file of round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

TEST(BlockReader, TheFirstFaultIsToldWhereverTheOthersAre) {
  std::mt19937 random(7);
  for (int round = 0; round < 120; ++round) {
    const std::string good = StructureFile(random, 1 + static_cast<int>(random() % 300), 40);
    const std::string text = WithFaults(good, random, 1 + static_cast<int>(random() % 4));
    ExpectSameWithThreads(text, {}, "file with faults of round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

TEST(BlockReader, EveryCutOfAFileReadsAsOnOneThread) {
  std::mt19937 random(99);
  const std::string text = WithFaults(StructureFile(random, 60, 20), random, 1);
  for (size_t length = 0; length <= text.size(); length += 1 + length / 16)
    ExpectSameWithThreads(text.substr(0, length), {}, "cut at " + std::to_string(length));
}

// Lines longer than the block reader tokenizes at once, between ordinary ones.
TEST(BlockReader, LongLinesReadAsOnOneThread) {
  std::string longOrder = "order";
  for (int i = 0; i < 40000; ++i) longOrder += " n" + std::to_string(i % 5000);
  std::string longRel = "rel r9 Link";
  for (int i = 0; i < 30000; ++i) longRel += " e" + std::to_string(i);
  std::string quoted = "order \"" + std::string(200000, 'q') + "\" n1";
  const std::string head = "type Link relation 4\nrel r1 Link n1 n2\n";
  const std::vector<std::string> cases = {
      head + longOrder + "\nrel r2 Link n2 n3\norder n3 n1\n",
      head + longOrder + "\n" + longOrder + "\n",
      head + longRel + "\norder n1\n",
      head + quoted + "\n",
      head + longOrder + " \"unterminated\n",
      head + "rel r1 Link x y\n" + longOrder + "\n",  // the fault before the long line
      head + longOrder + "\nrel n7 Link a b\n",       // a conflict with the long line's names
      head + "order" + std::string(100000, ' ') + "x\n",
  };
  for (size_t c = 0; c < cases.size(); ++c)
    ExpectSameWithThreads(cases[c], {"--quiet"}, "long line case " + std::to_string(c));
}

std::string PairList(std::mt19937& random, int names, int pool) {
  std::string text;
  for (int i = 0; i < names; ++i) {
    text += "p" + std::to_string(random() % pool);
    const int gap = static_cast<int>(random() % 10);
    text += gap == 0 ? "\n" : gap == 1 ? "\t" : gap == 2 ? "  \r\n" : " ";
  }
  return text;
}

TEST(BlockReader, PairListsReadAsOnOneThread) {
  std::mt19937 random(3);
  for (int round = 0; round < 80; ++round) {
    std::string text = PairList(random, static_cast<int>(random() % 600), 1 + random() % 100);
    if (round % 4 == 1) {
      // A NUL byte, and a name too long, somewhere.
      text.insert(random() % (text.size() + 1), std::string("a\0b", 3));
    } else if (round % 4 == 2) {
      text.insert(random() % (text.size() + 1), " " + std::string((1 << 20) + 1, 'L') + " ");
    } else if (round % 4 == 3) {
      std::string line;
      for (int i = 0; i < 50000; ++i) line += "w" + std::to_string(i % 700) + " ";
      text.insert(0, line + "\n");
    }
    ExpectSameWithThreads(text, {"--pairs"}, "pair list of round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

}  // namespace

namespace {

// What a Structure holds that a reader decides: names in order, their kinds, rel lines and the
// list to order.
std::string Describe(const plmorder::Structure& s) {
  std::string text;
  for (uint32_t i = 0; i < s.names.Size(); ++i)
    text +=
        std::string(s.names.Name(i)) + (s.kinds[i] == plmorder::NameKind::kEntity ? "/e " : "/r ");
  text += "|";
  for (size_t i = 0; i < s.relations.size(); ++i) {
    const plmorder::RelationLine& r = s.relations[i];
    text += " " + std::to_string(plmorder::RelationOfLine(s, i)) + ":" +
            std::to_string(r.aggregating) + ">" + std::to_string(r.aggregated);
  }
  text += " |";
  for (uint32_t i : s.inputs) text += " " + std::to_string(i);
  return text;
}

// A long line recorded a window at a time gives what tokenizing it at once and recording it
// gives: the same verdict, message and structure, with names already known or not.
TEST(RecordInWindows, GivesTheVerdictAndStructureOfTheWholeLine) {
  std::string many;
  for (int i = 0; i < 9000; ++i) many += " n" + std::to_string(i % 3000);
  const std::string quoted = " \"" + std::string(70000, 'q') + "\"";
  const std::vector<std::string> lines = {
      "order" + many,
      "order" + many + " \"unterminated",
      "order" + many + " a\"b",
      "order" + many + " \"bad \\escape\"",
      "order" + many + " r1",            // a relation used as an entity, after many names
      "order" + many + " \"\"",          // an empty name last
      "rel" + many,                      // too many names for a rel line
      "rel r2 Link" + quoted + " n1",    // a long rel line of five tokens
      "rel n1 Link" + quoted + " n2",    // ... whose ID is an entity already
      "type" + many,                     // too many tokens for a type line
      "frob" + many,                     // unknown statement
      "order" + quoted + many + quoted,  // quoted names beside plain ones
      "order" + std::string(80000, ' ') + "x  # comment" + many,
      std::string(70000, ' ') + "# only a comment",
  };
  for (size_t c = 0; c < lines.size(); ++c) {
    SCOPED_TRACE("line " + std::to_string(c));
    plmorder::Structure windowed;
    plmorder::Structure whole;
    plmorder::StructureBuilder windowedBuilder(windowed);
    plmorder::StructureBuilder wholeBuilder(whole);
    // Known before: a type, an entity and a relation.
    for (plmorder::StructureBuilder* pBuilder : {&windowedBuilder, &wholeBuilder}) {
      for (const char* first : {"type Link relation 4", "rel r1 Link n1 x"}) {
        std::vector<plmorder::Token> tokens;
        std::string scratch(64, '\0');
        char* pOut = &scratch[0];
        ASSERT_FALSE(plmorder::Tokenize(first, tokens, pOut).Failed());
        for (plmorder::Token& token : tokens)
          token.hash = (pBuilder == &windowedBuilder ? windowed : whole).names.Hash(token.text);
        ASSERT_FALSE(
            pBuilder->Record(plmorder::Statement{tokens.data(), tokens.size()}, 1).Failed());
      }
    }
    const plmorder::Error got = windowedBuilder.RecordInWindows(lines[c], 2);
    std::vector<plmorder::Token> tokens;
    std::string scratch(lines[c].size() + 1, '\0');
    char* pOut = &scratch[0];
    plmorder::Error expected = plmorder::Tokenize(lines[c], tokens, pOut);
    if (!expected.Failed() && !tokens.empty()) {
      for (plmorder::Token& token : tokens) token.hash = whole.names.Hash(token.text);
      expected = wholeBuilder.Record(plmorder::Statement{tokens.data(), tokens.size()}, 2);
    }
    EXPECT_EQ(got.Failed(), expected.Failed());
    EXPECT_EQ(got.Message(), expected.Message());
    if (!expected.Failed()) {
      EXPECT_EQ(Describe(windowed), Describe(whole));
    }
  }
}

}  // namespace

namespace {

// The block reader grows its arrays with the new room mapped first: every element must survive
// each growth, the new ones start as zero, and the room handed over is the whole new block.
TEST(ArrayGrowth, GrowingKeepsTheElementsAndHandsOverTheWholeNewRoom) {
  struct Case {
    size_t start;
    size_t size;
    size_t mapFrom;  // bytes of new room from which it is handed over
  };
  const std::vector<Case> cases = {
      {0, 1, 0},       {5, 6, 0},
      {1000, 1001, 0}, {1000, 5000, 0},
      {7, 3, 0},       {1000, 4000, 1u << 30},  // below the threshold: grown without handing over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.start) + " to " + std::to_string(c.size));
    std::vector<uint32_t> v;
    for (size_t i = 0; i < c.start; ++i) v.push_back(static_cast<uint32_t>(i * 2654435761u));
    const size_t oldCapacity = v.capacity();
    std::vector<std::pair<const char*, size_t>> handed;
    const plmorder::MapRoom record = [&](char* p, size_t bytes) {
      handed.emplace_back(p, bytes);
      // The room is the array's own: it may be written before the elements are copied in.
      std::memset(p, 0x5a, bytes);
    };
    plmorder::GrowTo(v, c.size, record, c.mapFrom);
    ASSERT_EQ(v.size(), c.size);
    for (size_t i = 0; i < c.size; ++i)
      ASSERT_EQ(v[i], i < c.start ? static_cast<uint32_t>(i * 2654435761u) : 0u) << i;
    const bool grew = c.size > oldCapacity;
    const bool handedOver = grew && v.capacity() * sizeof(uint32_t) >= c.mapFrom;
    ASSERT_EQ(handed.size(), handedOver ? 1u : 0u);
    if (handedOver) {
      EXPECT_EQ(handed[0].first, reinterpret_cast<const char*>(v.data()));
      EXPECT_EQ(handed[0].second, v.capacity() * sizeof(uint32_t));
      EXPECT_GE(v.capacity(), std::max(c.size, 2 * oldCapacity));
    }
  }
}

// Room made ahead for a guessed final size: the elements survive, room that suffices is kept
// where it is (no copy), room that must grow takes the guess at once, and the bytes handed back
// are exactly those the new elements take, where they will be.
TEST(ArrayGrowth, MakingRoomKeepsTheElementsAndHandsBackTheNewElementsBytes) {
  struct Case {
    size_t start;
    size_t reserved;  // capacity before, at least `start`
    size_t size;
    size_t expected;
  };
  const std::vector<Case> cases = {
      {0, 0, 10, 0},         {0, 0, 10, 1000},   {100, 100, 150, 0},
      {100, 100, 150, 5000}, {100, 400, 300, 0}, {100, 400, 300, 1},
      {100, 400, 500, 450},  {7, 7, 3, 100},     {100, 400, 400, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.start) + " (room " + std::to_string(c.reserved) +
                 ") to " + std::to_string(c.size) + ", expecting " + std::to_string(c.expected));
    std::vector<uint32_t> v;
    v.reserve(c.reserved);
    for (size_t i = 0; i < c.start; ++i) v.push_back(static_cast<uint32_t>(i * 2654435761u));
    const size_t oldCapacity = v.capacity();
    const uint32_t* pOld = v.data();
    std::vector<plmorder::Room> handed;
    const plmorder::MapRoom record = [&](char* p, size_t bytes) {
      handed.push_back(plmorder::Room{p, bytes});
    };
    std::vector<plmorder::Room> rooms;
    plmorder::MakeRoom(v, c.size, c.expected, record, rooms);
    const bool grows = c.size > c.start;
    const bool moved = c.size > oldCapacity;
    EXPECT_EQ(v.size(), c.start);
    EXPECT_GE(v.capacity(), c.size);
    for (size_t i = 0; i < c.start; ++i)
      ASSERT_EQ(v[i], static_cast<uint32_t>(i * 2654435761u)) << i;
    if (moved) {
      EXPECT_GE(v.capacity(), std::max({c.size, 2 * oldCapacity, c.expected}));
      ASSERT_EQ(handed.size(), c.start > 0 ? 1u : 0u);
      if (c.start > 0) {
        EXPECT_EQ(handed[0].p, reinterpret_cast<char*>(v.data()));
        EXPECT_EQ(handed[0].bytes, c.start * sizeof(uint32_t));
      }
    } else {
      EXPECT_EQ(v.data(), pOld);
      EXPECT_EQ(v.capacity(), oldCapacity);
      EXPECT_TRUE(handed.empty());
    }
    ASSERT_EQ(rooms.size(), grows ? 1u : 0u);
    if (!grows) continue;
    EXPECT_EQ(rooms[0].p, reinterpret_cast<char*>(v.data() + c.start));
    EXPECT_EQ(rooms[0].bytes, (c.size - c.start) * sizeof(uint32_t));
    const uint32_t* pBefore = v.data();
    v.resize(c.size);
    EXPECT_EQ(v.data(), pBefore);
  }
}

// Mapping pages ahead of their first writes leaves every byte as it was, whether the pages were
// written already or never touched, at any alignment of the range.
TEST(ArrayGrowth, MappingForWritingChangesNoByte) {
  const size_t bytes = size_t{3} << 20;
  std::unique_ptr<char[]> block(new char[bytes]);
  for (size_t i = 0; i < bytes; i += 1 + i % 4093) block[i] = static_cast<char>(i % 251 + 1);
  std::vector<char> before(block.get(), block.get() + bytes);
  const std::vector<std::pair<size_t, size_t>> ranges = {
      {0, bytes}, {1, 100}, {4095, 4098}, {12345, (size_t{2} << 20) + 17}, {bytes - 1, 1}};
  for (const auto& range : ranges) plmorder::MapForWriting(block.get() + range.first, range.second);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), block.get()));
  // Fresh pages, never touched: still zero after mapping.
  const plmorder::PageMemory fresh(bytes);
  plmorder::MapForWriting(fresh.Data() + 4096, bytes - 8192);
  EXPECT_EQ(std::count(fresh.Data(), fresh.Data() + bytes, 0), static_cast<std::ptrdiff_t>(bytes));
}

}  // namespace

namespace {

// The tokens of a line as the structure file's rules give them, written plainly: white space
// (blank, tab, CR, form feed, vertical tab) between tokens, `#` to the end of the line, double
// quotes with \" and \\ only. Empty for a bad line, with `bad` set.
std::vector<std::string> ReferenceTokens(const std::string& line, bool& bad) {
  const std::string spaces = " \t\r\f\v";
  std::vector<std::string> tokens;
  bad = line.find('\0') != std::string::npos;
  size_t i = 0;
  while (!bad && i < line.size()) {
    if (spaces.find(line[i]) != std::string::npos) {
      ++i;
    } else if (line[i] == '#') {
      break;
    } else if (line[i] == '"') {
      std::string token;
      bool closed = false;
      for (++i; i < line.size() && !bad; ++i) {
        if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        if (line[i] == '\\') {
          bad = i + 1 == line.size() || (line[i + 1] != '"' && line[i + 1] != '\\');
          ++i;
        }
        if (!bad) token += line[i];
      }
      bad = bad || !closed ||
            (i < line.size() && spaces.find(line[i]) == std::string::npos && line[i] != '#');
      tokens.push_back(token);
    } else {
      std::string token;
      while (i < line.size() && (spaces + "#\"").find(line[i]) == std::string::npos)
        token += line[i++];
      bad = i < line.size() && line[i] == '"';
      tokens.push_back(token);
    }
  }
  if (bad) tokens.clear();
  return tokens;
}

// The tokenizer against the plain rules: random lines of names of every length, every kind of
// white space, comments, quotes and escapes, bytes above 0x7f, good lines and bad ones.
TEST(StructureTokenizer, SplitsEveryLineAsThePlainRulesDo) {
  const std::string alphabet = "ab\xc3\xa9\x7f\x01 \t\r\f\v#\"\\";
  // Quoted tokens and escapes, whole.
  const std::vector<std::string> fragments = {" \"a b\" ", " \"x\\\\y\" ", " \"q\\\"q\" ",
                                              " \"\" ",    " \"#\" ",      "\\\\"};
  std::mt19937 random(4242);
  int good = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    const int pieces = static_cast<int>(random() % 12);
    for (int k = 0; k < pieces; ++k) {
      // Mostly runs of name bytes, of any length up to beyond two widths, between others.
      const unsigned kind = random() % 6;
      if (kind < 3) {
        line.append(random() % 40, static_cast<char>("abcxyz\xe2\x82\xac"[random() % 9]));
      } else if (kind < 5) {
        line += alphabet[random() % alphabet.size()];
      } else {
        line += fragments[random() % fragments.size()];
      }
    }
    bool bad = false;
    const std::vector<std::string> expected = ReferenceTokens(line, bad);
    std::vector<plmorder::Token> tokens;
    std::string scratch(line.size() + 1, '\0');
    char* pOut = &scratch[0];
    const plmorder::Error error = plmorder::Tokenize(line, tokens, pOut);
    ASSERT_EQ(error.Failed(), bad) << plmorder::Printable(line) << ": " << error.Message();
    // A line of a chunk known to hold no NUL byte: the same verdict and tokens.
    if (line.find('\0') == std::string::npos) {
      std::vector<plmorder::Token> without;
      std::string otherScratch(line.size() + 1, '\0');
      char* pOther = &otherScratch[0];
      const plmorder::Error other = plmorder::TokenizeWithoutNul(line, without, pOther);
      ASSERT_EQ(other.Message(), error.Message()) << plmorder::Printable(line);
      ASSERT_EQ(without.size(), tokens.size()) << plmorder::Printable(line);
      for (size_t t = 0; t < tokens.size(); ++t)
        ASSERT_TRUE(without[t].text == tokens[t].text) << plmorder::Printable(line);
    }
    if (bad) continue;
    ++good;
    std::vector<std::string> got;
    for (const plmorder::Token& token : tokens) got.emplace_back(token.text);
    ASSERT_EQ(got, expected) << plmorder::Printable(line);
  }
  // Enough good lines that every path of a good token was taken.
  EXPECT_GT(good, 5000);
}

// Tokens at the longest a name may be and one byte longer, quoted (the bytes written for a
// quoted token are bounded) and not, with an escape on either side of the limit.
TEST(StructureTokenizer, TellsATokenTooLongFromOneJustLongEnough) {
  constexpr size_t kMost = plmorder::NameTable::kMaxNameBytes;
  struct Case {
    std::string text;      // the token as written in the line
    std::string expected;  // its text, or empty when it is too long
  };
  const std::string most(kMost, 'n');
  const std::vector<Case> cases = {
      {most, most},
      {most + "n", ""},
      {"\"" + most + "\"", most},
      {"\"" + most + "n\"", ""},
      {"\"" + most.substr(1) + "\\\"\"", most.substr(1) + "\""},
      {"\"" + most + "\\\\\"", ""},
      {"\"\\\\" + most.substr(1) + "\"", "\\" + most.substr(1)},
      {"\"\\\\" + most + "\"", ""},
  };
  for (const Case& c : cases) {
    // After a blank and at the line's end, or after a tab and before a comment.
    for (const bool atEnd : {true, false}) {
      const std::string line = "order a" + std::string(atEnd ? " " : "\t") + c.text +
                               std::string(atEnd ? "" : " # after");
      std::vector<plmorder::Token> tokens;
      std::string scratch(line.size() + 1, '\0');
      char* pOut = &scratch[0];
      const plmorder::Error error = plmorder::Tokenize(line, tokens, pOut);
      SCOPED_TRACE(c.text.size());
      if (c.expected.empty()) {
        EXPECT_TRUE(error.Failed());
        EXPECT_NE(error.Message().find("longer than " + std::to_string(kMost)), std::string::npos)
            << error.Message();
        continue;
      }
      ASSERT_FALSE(error.Failed()) << error.Message();
      ASSERT_EQ(tokens.size(), 3u);
      EXPECT_TRUE(tokens.back().text == c.expected);
      EXPECT_LE(static_cast<size_t>(pOut - scratch.data()), line.size());
    }
  }
}

}  // namespace

namespace {

// The cores this process may run on, as plm-order counts them for its default.
size_t AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<size_t>(CPU_COUNT(&set)) : 1;
}

// A pair list's parts keep their relation names apart, one shard of the name table each: with
// more threads than shards, and when a short first line is read alone (one part, the table left
// whole) before a line longer than a read, the parts of a batch must still each have their own.
TEST(BlockReader, PairListsReadAsOnOneThreadWithMoreThreadsThanShards) {
  std::mt19937 random(11);
  const std::string text = PairList(random, 4000, 300);
  for (bool fromStdin : {false, true}) {
    const RunOutput reference = ::Run(text, {"--pairs", "--threads", "1"}, fromStdin);
    const RunOutput run = ::Run(text, {"--pairs", "--threads", "300"}, fromStdin);
    EXPECT_EQ(run.status, reference.status);
    EXPECT_EQ(run.out, reference.out);
    EXPECT_EQ(run.err, reference.err);
  }
  // By default the reader reads (cores) MiB at a time; the long line is longer.
  std::string longLine;
  const size_t cores = std::min<size_t>(AvailableCores(), 1024);
  for (size_t i = 0; longLine.size() <= (cores + 1) << 20; ++i)
    longLine += "w" + std::to_string(i % 5000) + " ";
  const std::string shortFirst = "a b\n" + longLine + "\nc d\n";
  const RunOutput reference = ::Run(shortFirst, {"--pairs", "--threads", "1"}, false);
  const RunOutput run = ::Run(shortFirst, {"--pairs"}, false);
  EXPECT_EQ(run.status, reference.status);
  EXPECT_EQ(run.out, reference.out);
  EXPECT_EQ(run.err, reference.err);
}

// Reads `text` with the sequential reader (threads 1) or the block reader.
plmorder::Error ReadText(std::string text, bool pairs, unsigned threads,
                         plmorder::Structure& structure) {
  std::FILE* file = fmemopen(&text[0], text.size(), "r");
  uint32_t line = 0;
  plmorder::BlockReading reading;
  reading.threads = threads;
  reading.minPartBytes = 1;
  const plmorder::Error error =
      threads == 1 ? (pairs ? plmorder::ReadPairs(file, "t", structure, line)
                            : plmorder::ReadStructure(file, "t", structure, line))
                   : (pairs ? plmorder::ReadPairsInBlocks(file, "t", structure, line, reading)
                            : plmorder::ReadStructureInBlocks(file, "t", structure, line, reading));
  std::fclose(file);
  return error;
}

// Once read, the relation of each rel line is found from the names' kinds instead of being
// kept per line: for the lines that repeat an ID, for relation names far apart (between
// long order lines of new entities, so that a block of them is listed) and close together,
// and for pair lists, it is the relation the reader gave the line, line by line and walked in
// order; and every name, line type and line number is what the reader gave, whether the names
// are packed on the calling thread alone or while other threads go through the arrays.
TEST(FinishReading, FindsEveryLinesRelationFromTheKinds) {
  std::mt19937 random(11);
  std::string far;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    far += "rel f" + n + " Link e" + n + " e" + std::to_string(i + 1) + "\n";
    if (i % 70 > 50) {
      far += "order";
      for (int k = 0; k < 40; ++k) far += " x" + n + "_" + std::to_string(k);
      far += "\n";
    }
    if (i % 9 == 0) far += "rel f" + std::to_string(i / 2) + " Link e1 e" + n + "\n";
  }
  // IDs repeated with other ends (each ID keeps its type), order lines between.
  std::string repeated = "type Link relation 7\n";
  for (int i = 0; i < 3000; ++i) {
    const unsigned id = random() % 1500;
    repeated += "rel r" + std::to_string(id) + " " + kTypes[id % 4] + " " + Name(random, 400) +
                " " + Name(random, 400) + "\n";
    if (random() % 5 == 0) repeated += "order " + Name(random, 400) + "\n";
  }
  struct Case {
    const char* what;
    std::string text;
    bool pairs;
  };
  const Case cases[] = {
      {"random, IDs repeated", repeated, false},
      {"relation names far apart", "type Link relation 7\n" + far, false},
      {"pairs", PairList(random, 5000, 300), true},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      plmorder::Structure s;
      ASSERT_FALSE(ReadText(c.text, c.pairs, threads, s).Failed());
      const std::vector<uint32_t> read = s.relationOfLine;
      ASSERT_EQ(read.size(), s.relations.size());
      ASSERT_GT(read.size(), 200u);
      // What the packed structure must still tell, line by line and name by name.
      std::vector<std::string> names;
      for (uint32_t n = 0; n < s.names.Size(); ++n) names.emplace_back(s.names.Name(n));
      const std::vector<uint32_t> types = s.relationType;
      const std::vector<uint32_t> fileLines = s.relationFileLine;
      const std::vector<uint32_t> inputs = s.inputs;
      const std::vector<plmorder::NameKind> kinds = s.kinds;
      // With threads, the names are packed while other threads go through the arrays.
      plmorder::FinishReading(s, threads);
      EXPECT_TRUE(s.relationOfLine.empty());
      plmorder::LineRelations walk(s);
      for (size_t i = 0; i < read.size(); ++i) {
        ASSERT_EQ(plmorder::RelationOfLine(s, i), read[i]) << "line " << i;
        ASSERT_EQ(walk.Next(i), read[i]) << "line " << i;
        ASSERT_EQ(plmorder::TypeOfLine(s, i), types[i]) << "line " << i;
        ASSERT_EQ(plmorder::FileLineOf(s, i), fileLines[i]) << "line " << i;
      }
      ASSERT_EQ(s.names.Size(), names.size());
      for (uint32_t n = 0; n < s.names.Size(); ++n) ASSERT_EQ(s.names.Name(n), names[n]);
      EXPECT_EQ(s.inputs, inputs);
      EXPECT_EQ(s.kinds, kinds);
    }
  }
}

// Relation names that do not come in the order of their first lines (as no reader gives them)
// keep their name per line.
TEST(FinishReading, KeepsTheRelationsOfLinesOutOfNameOrder) {
  plmorder::Structure s;
  bool added = false;
  for (const char* name : {"a", "b", "r1", "r2"}) s.names.Intern(name, added);
  s.kinds = {plmorder::NameKind::kEntity, plmorder::NameKind::kEntity,
             plmorder::NameKind::kRelation, plmorder::NameKind::kRelation};
  s.firstLine = {1, 1, 2, 1};
  s.firstRelationLine = {plmorder::NameTable::kNone, plmorder::NameTable::kNone, 1, 0};
  s.types.push_back(plmorder::AggregationType(plmorder::kAggregationTypeNames[0]));
  s.relations = {{0, 1}, {1, 0}};
  s.relationOfLine = {3, 2};
  s.relationType = {0, 0};
  s.relationFileLine = {1, 2};
  s.entityCount = 2;
  s.relationCount = 2;
  plmorder::FinishReading(s);
  EXPECT_EQ(plmorder::RelationOfLine(s, 0), 3u);
  EXPECT_EQ(plmorder::RelationOfLine(s, 1), 2u);
}

}  // namespace

// A file of several of the sequential reader's chunks, which sizes its arrays from the first
// one: good, with faults only past the first chunk, and with an order line of new entities
// after rel lines alone, so that the rest of the file holds far more than the first chunk
// foretells.
TEST(BlockReader, FilesOfSeveralChunksReadAsOnOneThread) {
  std::mt19937 random(41);
  std::string rels = "type Link relation 7\n";
  while (rels.size() < (size_t{3} << 19))
    rels += "rel r" + std::to_string(random() % 40000) + " Link n" +
            std::to_string(random() % 9000) + " n" + std::to_string(random() % 9000) + "\n";
  std::string manyNew = "order";
  for (int i = 0; i < 60000; ++i) manyNew += " x" + std::to_string(i);
  const std::string mixed = StructureFile(random, 50000, 6000);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"good", mixed},
      {"faults past the first chunk",
       mixed + WithFaults(StructureFile(random, 200, 50), random, 2)},
      {"rel lines, then new entities", rels + manyNew + "\nrel q Link x1 x59999\n"},
  };
  for (const auto& c : cases) {
    ASSERT_GT(c.second.size(), size_t{5} << 20 >> 2);
    ExpectSameWithThreads(c.second, {"--quiet"}, c.first);
  }
}

// Standard input that is a file is read from where it stands, as the sequential reader reads
// it, and left at the end of what was read, where a watcher of its offset sees the reading
// done: the block reader reads such a file at its places, block by block, beside the stream.
TEST(BlockReader, StandardInputReadFromWhereItStandsAndLeftAtItsEnd) {
  std::mt19937 random(43);
  std::string content = "type Link relation 7\n";
  while (content.size() < (size_t{7} << 19))
    content += "rel r" + std::to_string(random() % 40000) + " Link n" +
               std::to_string(random() % 9000) + " n" + std::to_string(random() % 9000) + "\n";
  content += "order n1 n2 n3\n";
  ASSERT_GT(content.size(), size_t{3} << 20);  // more than a block of three threads
  // What stands before is no structure file: read, it would make the run fail.
  const std::string before = "these bytes come before the file\n";
  RunOutput reference;
  for (const char* threads : {"1", "2", "3"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fwrite(before.data(), 1, before.size(), in);
    std::fwrite(content.data(), 1, content.size(), in);
    ASSERT_EQ(std::fseek(in, static_cast<long>(before.size()), SEEK_SET), 0);
    const RunOutput run = RunOn(in, {"--threads", threads, "--quiet", "-"});
    const off_t offset = lseek(fileno(in), 0, SEEK_CUR);
    std::fclose(in);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(static_cast<size_t>(offset), before.size() + content.size());
    if (std::string(threads) == "1") {
      reference = run;
      continue;
    }
    EXPECT_EQ(run.out, reference.out);
    EXPECT_EQ(run.err, reference.err);
  }
}
