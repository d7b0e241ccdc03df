// Names chosen to flood a name table. A table with a fixed hash can be handed names that all
// fall into one probe run, which makes reading quadratic. The names here are found by brute
// force against such a hash (an unseeded multiply-xorshift hash over 8-byte words): each has
// the low 20 bits of its hash below 2^13, so that in any table of up to 2^20 slots they share
// one run of slots. With the name table's keyed hash they are ordinary names; the tests check
// the results on 10^5 of them (a hang is caught by the test timeout, nothing here is timed).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/PlmOrder.h"
#include "input/NameTable.h"

namespace {

uint64_t Mix(uint64_t h) {
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ULL;
  h ^= h >> 32;
  return h;
}

uint64_t UnseededHash(std::string_view name) {
  const char* p = name.data();
  size_t n = name.size();
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ (n * 0xFF51AFD7ED558CCDULL);
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = Mix(h ^ word) * 0x9E3779B97F4A7C15ULL;
    p += 8;
    n -= 8;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  return Mix(h ^ tail ^ (uint64_t{n} << 59));
}

// `count` names "f<number>" whose unseeded hashes share one run of slots.
std::vector<std::string> FloodNames(size_t count) {
  std::vector<std::string> names;
  char text[32];
  for (uint64_t i = 0; names.size() < count; ++i) {
    const int length =
        std::snprintf(text, sizeof text, "f%llu", static_cast<unsigned long long>(i));
    const std::string_view name(text, static_cast<size_t>(length));
    if ((UnseededHash(name) & ((uint64_t{1} << 20) - 1)) < (uint64_t{1} << 13))
      names.emplace_back(name);
  }
  return names;
}

const std::vector<std::string>& Flood() {
  static const std::vector<std::string> names = FloodNames(100000);
  return names;
}

TEST(NameFlood, TableKeepsEveryName) {
  plmorder::NameTable table;
  const std::vector<std::string>& names = Flood();
  for (size_t k = 0; k < names.size(); ++k) {
    bool added = false;
    const plmorder::NameTable::Entry& entry = table.Intern(names[k], added);
    ASSERT_TRUE(added) << names[k];
    ASSERT_EQ(entry.index, k);
  }
  ASSERT_EQ(table.Size(), names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    ASSERT_EQ(table.Find(names[k]), k);
    ASSERT_EQ(table.Name(static_cast<uint32_t>(k)), names[k]);
  }
  EXPECT_EQ(table.Find("f-none"), plmorder::NameTable::kNone);

  // Once a file is read the lookup is given back; asked again, it is built from the names.
  table.ReleaseLookup();
  ASSERT_EQ(table.Size(), names.size());
  EXPECT_EQ(table.Name(7), names[7]);
  for (size_t k = 0; k < names.size(); k += 997) ASSERT_EQ(table.Find(names[k]), k);
  table.ReleaseLookup();
  bool added = true;
  EXPECT_EQ(table.Intern(names[5], added).index, 5u);
  EXPECT_FALSE(added);
  EXPECT_EQ(table.Intern("f-new", added).index, names.size());
  EXPECT_TRUE(added);
  EXPECT_EQ(table.Find("f-new"), names.size());

  // Packed for good, every name is still there by index.
  table.Pack();
  ASSERT_EQ(table.Size(), names.size() + 1);
  for (size_t k = 0; k < names.size(); ++k)
    ASSERT_EQ(table.Name(static_cast<uint32_t>(k)), names[k]);
  EXPECT_EQ(table.Name(static_cast<uint32_t>(names.size())), "f-new");
  for (size_t k = 0; k < names.size(); k += 997) ASSERT_EQ(table.Find(names[k]), k);
  EXPECT_EQ(table.Find("f-new"), names.size());
  EXPECT_EQ(table.Find("f-none"), plmorder::NameTable::kNone);
}

// Packed, a name's place is found from its group's start and the lengths before it: names of
// every length, empty ones and ones too long for a length byte among them, at every place in a
// group, keep their bytes, and so do the names after them, in the arena and once packed.
TEST(NameTable, PackKeepsNamesOfEveryLength) {
  // With names too long for a length byte and without.
  const std::vector<size_t> lengthSets[] = {
      {0, 1, 254, 255, 256, 7, 0, 70000, 3, 255, 12, 1000, 0, 5},
      {0, 1, 254, 7, 0, 3, 200, 12, 100, 0, 5, 9, 30}};
  for (const std::vector<size_t>& lengths : lengthSets) {
    plmorder::NameTable table;
    std::vector<std::string> names;
    for (size_t k = 0; k < 200; ++k) {
      // Exactly `length` bytes; a short one may repeat an earlier name and is then left out.
      std::string name = std::to_string(k) + ":";
      name.resize(lengths[k % lengths.size()], static_cast<char>('a' + k % 26));
      bool added = false;
      table.Intern(name, added);
      if (added) names.push_back(name);
    }
    // In the arena, before packing, each entry keeps its length before its bytes, in one byte
    // or, for a long name, in five: every name is still found, and interned again is no new one.
    for (size_t k = 0; k < names.size(); ++k) {
      ASSERT_EQ(table.Name(static_cast<uint32_t>(k)), names[k]) << "name " << k;
      bool added = true;
      ASSERT_EQ(table.Intern(names[k], added).index, k);
      ASSERT_FALSE(added);
    }
    table.Pack();
    ASSERT_EQ(table.Size(), names.size());
    for (size_t k = 0; k < names.size(); ++k)
      ASSERT_EQ(table.Name(static_cast<uint32_t>(k)), names[k]) << "name " << k;
    for (size_t k = 0; k < names.size(); ++k) ASSERT_EQ(table.Find(names[k]), k);
  }
}

// The lookup grows as names come: by copying, or in place within reserved address space (the
// readers reserve it from the file's size), which falls back to copying for a shard that
// outgrows it. Every way keeps every name under its index, the ones interned again while the
// table grew included, and finds no name it was not given.
TEST(NameTable, GrowsInPlaceAsByCopying) {
  struct Case {
    const char* what;
    unsigned shardBits;
    uint64_t reserveFor;  // 0: no address space reserved
  };
  const Case cases[] = {
      {"copying", 0, 0},
      {"in place", 0, 1000000},
      {"in place, then copying", 0, 20000},
      {"in place, shards", 3, 1000000},
      {"in place then copying, shards", 3, 30000},
  };
  constexpr size_t kNames = 200000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plmorder::NameTable table;
    table.SetShardBits(c.shardBits);
    if (c.reserveFor > 0) table.ReserveSpace(c.reserveFor);
    for (size_t k = 0; k < kNames; ++k) {
      bool added = false;
      const std::string name = "n" + std::to_string(k * 7919 % 1000003);
      ASSERT_EQ(table.Intern(name, added).index, k) << name;
      ASSERT_TRUE(added) << name;
      // An earlier name, asked again while the table grows.
      const size_t earlier = k / 3;
      ASSERT_EQ(table.Intern("n" + std::to_string(earlier * 7919 % 1000003), added).index, earlier);
      ASSERT_FALSE(added);
    }
    for (size_t k = 0; k < kNames; ++k)
      ASSERT_EQ(table.Find("n" + std::to_string(k * 7919 % 1000003)), k);
    for (size_t k = 0; k < 1000; ++k)
      ASSERT_EQ(table.Find("m" + std::to_string(k)), plmorder::NameTable::kNone);
  }
}

std::string RunOn(const std::string& input, std::vector<const char*> args, int& status) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  std::vector<char*> argv{const_cast<char*>("plm-order")};
  for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
  argv.push_back(const_cast<char*>("-"));
  argv.push_back(nullptr);
  status = plmorder::RunPlmOrder(static_cast<int>(argv.size() - 1), argv.data(), in, out, err);
  std::string text;
  std::rewind(out);
  char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, out)) > 0) text.append(block, got);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return text;
}

// A chain through all the names, listed backwards: the order is the chain.
TEST(NameFlood, StructureFileAndPairListOrderAChainOfThem) {
  const std::vector<std::string>& names = Flood();
  std::string structure;
  std::string pairs;
  std::string expected;
  for (size_t k = 0; k + 1 < names.size(); ++k) {
    structure += "rel r" + std::to_string(k) + " \"Proposed Activities\" " + names[k] + " " +
                 names[k + 1] + "\n";
    pairs += names[k] + " " + names[k + 1] + "\n";
  }
  structure += "order";
  for (size_t k = names.size(); k-- > 0;) structure += " " + names[k];
  structure += "\n";
  for (const std::string& name : names) expected += name + "\n";

  int status = -1;
  EXPECT_EQ(RunOn(structure, {}, status), expected);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(RunOn(pairs, {"--pairs"}, status), expected);
  EXPECT_EQ(status, 0);
}

}  // namespace
