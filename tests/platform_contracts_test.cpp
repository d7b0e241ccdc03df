// Conformance of the platform stand-in to what the ordering engine relies on: identifiers and
// their marshalled form, the identifier and pointer lists, the map with its contexts and
// iterators, type handles and type objects, the relation and query services, the repository
// audit, and trace channels with their control.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "MORCollections.h"
#include "MORDictionaryServices.h"
#include "MORExpectedTraceLines.h"
#include "MORIdentification.h"
#include "MORMapIndex.h"
#include "MORPlatformHints.h"
#include "MORPlatformState.h"
#include "MORReplicationServices.h"
#include "MORRepository.h"
#include "MORStrings.h"
#include "MORSystem.h"

namespace {

constexpr long kFail = static_cast<long>(static_cast<int>(0x80004005u));

std::vector<MORPLMID> Ids(const MORListValMORPLMID& list) {
  std::vector<MORPLMID> ids;
  for (int i = 1; i <= list.Size(); ++i) ids.push_back(list[i]);
  return ids;
}

MORListValMORPLMID IdList(const std::vector<MORPLMID>& ids) {
  MORListValMORPLMID list;
  for (const MORPLMID& id : ids) list.Append(id);
  return list;
}

std::vector<void*> Pointers(const MORRawCollPV& collection) {
  std::vector<void*> pointers;
  for (int i = 1; i <= collection._size; ++i) pointers.push_back(collection[i]);
  return pointers;
}

// ---------------------------------------------------------------------------------------------
// Identifiers and their marshalled form

const unsigned char kBytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                  0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
const char kHex[] = "0123456789ABCDEFFEDCBA9876543210";

TEST(IdentifierTest, HasValueSemantics) {
  const MORPLMID empty;
  EXPECT_TRUE(empty.IsNull());
  EXPECT_EQ(empty, MORPLMID());

  const MORPLMID original(0x1111, 0x2222);
  MORPLMID copy(original);
  MORPLMID assigned;
  assigned = original;
  EXPECT_EQ(copy, original);
  EXPECT_EQ(assigned, original);
  copy = MORPLMID(3, 4);
  assigned = MORPLMID();
  EXPECT_EQ(original, MORPLMID(0x1111, 0x2222));
  EXPECT_NE(copy, original);
  EXPECT_FALSE(original.IsNull());
  EXPECT_NE(MORPLMID(1, 2), MORPLMID(2, 1));
}

TEST(IdentifierTest, BytesRoundTripMostSignificantFirst) {
  const MORPLMID id = MORPLMID::FromBytes(kBytes);
  EXPECT_EQ(id, MORPLMID(0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL));
  unsigned char bytes[16] = {};
  id.GetBytes(bytes);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], kBytes[i]) << "byte " << i;
}

// The six outputs of one marshalling call.
struct MarshallOutputs {
  MORDbBinary physical{0};
  MORDbBinary logical{0};
  MORDbBinary format{0};
  MORString repository;
  MORString modeler;
  MORString version;

  int Marshall(const MORPLMID& id) {
    return MORPLMREMarshallingServices::MarshallPLMID(id, physical, logical, format, repository,
                                                      modeler, version);
  }
};

// The first output of the marshalling is the physical identifier; its hexadecimal text is what
// the trace shows. Every output is replaced at each call, the same set serving several
// identifiers in a row.
TEST(IdentifierTest, MarshalledPhysicalIdentifierGivesItsHexDigits) {
  MORRepository::Reset();
  MarshallOutputs out;
  const struct {
    MORPLMID id;
    const char* hex;
  } kCases[] = {
      {MORPLMID::FromBytes(kBytes), kHex},
      {MORPLMID(), "00000000000000000000000000000000"},
      {MORPLMID(~0ULL, 0xA), "FFFFFFFFFFFFFFFF000000000000000A"},
      {MORPLMID::FromBytes(kBytes), kHex},
  };
  for (const auto& c : kCases) {
    out.Marshall(c.id);
    MORUnicodeString text("stale text that must go");
    text = out.physical.GetHexaValue();
    EXPECT_STREQ(static_cast<const char*>(text), c.hex);
  }
  EXPECT_EQ(MORRepository::GetAudit().marshallCalls, 4);
}

// Whatever the outputs held before, fresh or filled by an earlier call or with other values,
// short or long, each call leaves all six as the marshalling gives them, and counts once.
TEST(IdentifierTest, MarshallingReplacesOutputsOfAnyState) {
  MORRepository::Reset();
  const std::string kLong(100, 'x');
  const unsigned char kJunk[40] = {7, 7, 7};
  const struct {
    const char* name;
    unsigned int logicalBytes;
    unsigned int formatBytes;
    const char* repository;
    const char* version;
  } kStates[] = {
      {"fresh", 0, 0, "", ""},
      {"as marshalled", 0, 2, "", "1"},
      {"other format", 0, 5, "", "1"},
      {"other version", 0, 2, "", "2"},
      {"logical set", 3, 2, "", "1"},
      {"repository set", 0, 2, "repo", "1"},
      {"long values", 40, 40, kLong.c_str(), kLong.c_str()},
  };
  long calls = 0;
  for (const auto& k : kStates) {
    SCOPED_TRACE(k.name);
    MarshallOutputs out;
    for (int round = 0; round < 2; ++round) {
      out.logical.SetValue(kJunk, k.logicalBytes);
      if (k.formatBytes == 2) {
        const unsigned char kFormat[2] = {0x01, 0x10};
        out.format.SetValue(kFormat, 2);
      } else {
        out.format.SetValue(kJunk, k.formatBytes);
      }
      out.repository.Assign(k.repository, std::strlen(k.repository));
      out.modeler.Assign(k.repository, std::strlen(k.repository));
      out.version.Assign(k.version, std::strlen(k.version));
      const MORPLMID id(0x0123456789ABCDEFULL + round, 0xFEDCBA9876543210ULL);
      EXPECT_EQ(out.Marshall(id), 0);
      ++calls;
      unsigned char bytes[16];
      id.GetBytes(bytes);
      ASSERT_EQ(out.physical.GetLength(), 16u);
      EXPECT_EQ(std::memcmp(out.physical.GetData(), bytes, 16), 0);
      EXPECT_EQ(out.logical.GetLength(), 0u);
      ASSERT_EQ(out.format.GetLength(), 2u);
      EXPECT_EQ(out.format.GetData()[0], 0x01);
      EXPECT_EQ(out.format.GetData()[1], 0x10);
      EXPECT_STREQ(out.repository.Text(), "");
      EXPECT_STREQ(out.modeler.Text(), "");
      EXPECT_STREQ(out.version.Text(), "1");
      EXPECT_EQ(out.version.Length(), 1u);
    }
  }
  EXPECT_EQ(MORRepository::GetAudit().marshallCalls, calls);
}

// ---------------------------------------------------------------------------------------------
// Identifier list

TEST(IdentifierListTest, AppendCopiesInOrderOneBased) {
  MORListValMORPLMID list;
  EXPECT_EQ(list.Size(), 0);
  MORPLMID id(1, 1);
  list.Append(id);
  id = MORPLMID(2, 2);
  list.Append(id);
  list.Append(MORPLMID(3, 3));
  EXPECT_EQ(Ids(list), (std::vector<MORPLMID>{MORPLMID(1, 1), MORPLMID(2, 2), MORPLMID(3, 3)}));
  list[2] = MORPLMID(9, 9);
  EXPECT_EQ(list[2], MORPLMID(9, 9));
}

// Appending an element of the list itself stays correct when the storage grows under it, as
// it does at every power of two.
TEST(IdentifierListTest, AppendOfItsOwnElementSurvivesGrowth) {
  MORListValMORPLMID list;
  std::vector<MORPLMID> expected = {MORPLMID(0, 1), MORPLMID(0, 2), MORPLMID(0, 3)};
  for (const MORPLMID& id : expected) list.Append(id);
  for (int i = 0; i < 300; ++i) {
    const int position = (i * 7) % list.Size() + 1;
    list.Append(list[position]);
    expected.push_back(expected[static_cast<size_t>(position - 1)]);
  }
  EXPECT_EQ(Ids(list), expected);
}

TEST(IdentifierListTest, AssignmentReplacesTheContents) {
  std::vector<MORPLMID> many;
  for (unsigned long long i = 0; i < 40; ++i) many.push_back(MORPLMID(i, i));
  const std::vector<std::vector<MORPLMID>> kLists = {
      {}, {MORPLMID(7, 7)}, {MORPLMID(1, 2), MORPLMID(3, 4), MORPLMID(5, 6)}, many};
  for (const auto& source : kLists) {
    for (const auto& target : kLists) {
      const MORListValMORPLMID from = IdList(source);
      MORListValMORPLMID to = IdList(target);
      EXPECT_EQ(&(to = from), &to);
      EXPECT_EQ(Ids(to), source) << source.size() << " over " << target.size();
      to.Append(MORPLMID(8, 8));
      EXPECT_EQ(Ids(from), source);
    }
    MORListValMORPLMID list = IdList(source);
    MORListValMORPLMID& alias = list;
    list = alias;
    EXPECT_EQ(Ids(list), source);
    const MORListValMORPLMID copy(list);
    list.RemoveAll(MORCollec::ReleaseMemory);
    EXPECT_EQ(list.Size(), 0);
    EXPECT_EQ(Ids(copy), source);
    list.Append(MORPLMID(6, 6));
    EXPECT_EQ(Ids(list), std::vector<MORPLMID>{MORPLMID(6, 6)});
  }
}

// ---------------------------------------------------------------------------------------------
// Raw pointer collection

TEST(RawPointerCollectionTest, AppendAndLocateOneBased) {
  int x = 0;
  int y = 0;
  for (int initialSize : {0, 1, 8}) {
    MORRawCollPV collection(initialSize);
    EXPECT_EQ(collection._size, 0);
    EXPECT_EQ(collection.Append(&x), 1);
    EXPECT_EQ(collection.Append(nullptr), 2);
    EXPECT_EQ(collection.Append(&x), 3);
    for (int i = 0; i < 50; ++i) collection.Append(&y);
    EXPECT_EQ(collection._size, 53);
    EXPECT_EQ(collection[3], &x);
    collection[3] = &y;
    EXPECT_EQ(collection[3], &y);
    collection[3] = &x;
    EXPECT_EQ(collection.Locate(&x, 1), 1);
    EXPECT_EQ(collection.Locate(&x, 2), 3);
    EXPECT_EQ(collection.Locate(&x, 4), 0);
    EXPECT_EQ(collection.Locate(nullptr, 1), 2);
    EXPECT_EQ(collection.Locate(&y, 1), 4);
    EXPECT_EQ(collection.Locate(&y, 54), 0);
    collection.RemoveAll(MORCollec::ReleaseMemory);
    EXPECT_EQ(collection._size, 0);
    EXPECT_EQ(collection.Locate(&x, 1), 0);
  }
}

TEST(RawPointerCollectionTest, CopyAssignAndCompareWholeSequences) {
  int a = 0;
  int b = 0;
  const std::vector<std::vector<void*>> kSequences = {
      {}, {&a}, {nullptr}, {&a, &b}, {&b, &a}, {&a, &b, nullptr, &a, &b, &a}};
  for (const auto& left : kSequences) {
    MORRawCollPV l(0);
    for (void* p : left) l.Append(p);
    const MORRawCollPV copy(l);
    EXPECT_EQ(Pointers(copy), left);
    for (const auto& right : kSequences) {
      MORRawCollPV r(0);
      for (void* p : right) r.Append(p);
      EXPECT_EQ((l != r) != 0, left != right);
      r = l;
      EXPECT_EQ(Pointers(r), left);
      EXPECT_EQ(l != r, 0);
    }
  }
}

TEST(RawPointerCollectionTest, RemoveByValueAndPosition) {
  int a = 0;
  int b = 0;
  int c = 0;
  MORRawCollPV collection(0);
  for (void* p : {static_cast<void*>(&a), static_cast<void*>(&b), static_cast<void*>(&a),
                  static_cast<void*>(&c)})
    collection.Append(p);
  EXPECT_EQ(collection.RemoveValue(&a), 1);
  EXPECT_EQ(Pointers(collection), (std::vector<void*>{&b, &a, &c}));
  EXPECT_EQ(collection.RemoveValue(nullptr), 0);
  EXPECT_EQ(collection.RemovePosition(2, 5), 2);
  EXPECT_EQ(Pointers(collection), std::vector<void*>{&b});
  EXPECT_EQ(collection.RemovePosition(2, 1), 0);
  collection.RemovePosition(1);
  EXPECT_EQ(collection._size, 0);
}

// RemoveAll empties a collection of any size, whether it keeps its storage (handling 0) or
// gives it back (1); the collection is as good as new afterwards, and a second call does
// nothing more.
TEST(RawPointerCollectionTest, RemoveAllEmptiesCollectionsOfEverySize) {
  auto element = [](int i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1) << 4); };
  for (int size : {0, 1, 2, 3, 40}) {
    for (MORCollec::MemoryHandling handling : {MORCollec::KeepMemory, MORCollec::ReleaseMemory}) {
      SCOPED_TRACE(std::to_string(size) + " elements, handling " + std::to_string(handling));
      MORRawCollPV collection(0);
      for (int i = 0; i < size; ++i) collection.Append(element(i));
      collection.RemoveAll(handling);
      EXPECT_EQ(collection._size, 0);
      EXPECT_EQ(collection.Locate(element(0), 1), 0);
      collection.RemoveAll(handling);
      EXPECT_EQ(collection._size, 0);
      std::vector<void*> expected;
      for (int i = 0; i < size + 2; ++i) {
        EXPECT_EQ(collection.Append(element(100 + i)), i + 1);
        expected.push_back(element(100 + i));
      }
      EXPECT_EQ(Pointers(collection), expected);
      const MORRawCollPV copy(collection);
      EXPECT_EQ(Pointers(copy), expected);
    }
  }
}

// Collections of every size, grown side by side and copied, destroyed and replaced in an
// interleaved order, each keep their own elements: no two live collections share storage.
TEST(RawPointerCollectionTest, ManyCollectionsOfEverySizeKeepTheirOwnElements) {
  constexpr int kCollections = 240;
  auto element = [](int collection, int position) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(collection) << 20 | (position << 3));
  };
  auto sizeOf = [](int collection) { return collection % 70; };
  std::vector<std::unique_ptr<MORRawCollPV>> collections;
  for (int c = 0; c < kCollections; ++c) collections.emplace_back(new MORRawCollPV(c % 3));
  for (int position = 1; position < 70; ++position)
    for (int c = 0; c < kCollections; ++c)
      if (position <= sizeOf(c)) collections[c]->Append(element(c, position));
  auto expected = [&](int c) {
    std::vector<void*> elements;
    for (int position = 1; position <= sizeOf(c); ++position)
      elements.push_back(element(c, position));
    return elements;
  };
  for (int round = 0; round < 3; ++round) {
    for (int c = round; c < kCollections; c += 3) collections[c].reset();
    for (int c = round; c < kCollections; c += 3) {
      const int from = (c + 1) % kCollections;
      const int source = collections[from] != nullptr ? from : (c + 2) % kCollections;
      if (c % 2 == 0) {
        collections[c].reset(new MORRawCollPV(*collections[source]));
      } else {
        collections[c].reset(new MORRawCollPV(c % 5));
        for (int i = 0; i < c % 7; ++i) collections[c]->Append(nullptr);
        *collections[c] = *collections[source];
      }
      for (int i = 0; i < 3; ++i) collections[c]->Append(element(c, 100 + i));
    }
    for (int c = round; c < kCollections; c += 3) {
      // Back to the collection's own elements, by assignment from a fresh one.
      MORRawCollPV own(0);
      for (void* p : expected(c)) own.Append(p);
      *collections[c] = own;
    }
    for (int c = 0; c < kCollections; ++c)
      ASSERT_EQ(Pointers(*collections[c]), expected(c)) << "collection " << c << " round " << round;
  }
}

// The kinds of element a collection of the 16-byte layout stores in different ways: a pointer
// it can hold in place (8-byte aligned, near the heap), null, one far from the region of
// pointers held in place, and one that is not aligned. Built the 24-byte way, every single
// element is held in place and the cases still hold.
enum class ElementKind { kInPlace, kNull, kFar, kUnaligned, kMixed };

struct ElementSource {
  unsigned long long base = 0;
  unsigned long long bytes = 0;
  ElementSource() {
    // A collection's first element near the heap sets the region, if nothing did before.
    std::unique_ptr<long long> pHeap(new long long(0));
    MORRawCollPV first(0);
    first.Append(pHeap.get());
    MORRawCollPV::GetInPlaceRegion(base, bytes);
  }
  // Element `i` of kind `kind`; kMixed cycles through the others.
  void* Element(ElementKind kind, int i) const {
    if (kind == ElementKind::kMixed) kind = static_cast<ElementKind>(i % 4);
    const unsigned long long step = 8ULL * static_cast<unsigned long long>(i + 1);
    const bool whole = bytes == ~0ULL;
    switch (kind) {
      case ElementKind::kInPlace:
        return reinterpret_cast<void*>(base + (whole ? 0x1000 : bytes / 2) + step);
      case ElementKind::kNull:
        return nullptr;
      case ElementKind::kFar:
        return reinterpret_cast<void*>(whole ? step << 40 : base + bytes + step);
      default:
        return reinterpret_cast<void*>(base + (whole ? 0x1000 : bytes / 2) + step + 4);
    }
  }
  std::vector<void*> Elements(ElementKind kind, int count, int from = 0) const {
    std::vector<void*> elements;
    for (int i = 0; i < count; ++i) elements.push_back(Element(kind, from + i));
    return elements;
  }
};

const ElementKind kElementKinds[] = {ElementKind::kInPlace, ElementKind::kNull, ElementKind::kFar,
                                     ElementKind::kUnaligned, ElementKind::kMixed};
// Sizes on both sides of every storage boundary: none, one element, the pooled sizes of blocks
// (2, 3, 4, 6, 8, 12, 16, 24, 32) and beyond them.
const int kBoundarySizes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  12,
                              13, 16, 17, 24, 25, 32, 33, 64, 65, 130};

std::string KindName(ElementKind kind) {
  static const char* const kNames[] = {"in place", "null", "far", "unaligned", "mixed"};
  return kNames[static_cast<int>(kind)];
}

MORRawCollPV Collection(const std::vector<void*>& elements) {
  MORRawCollPV collection(0);
  for (void* p : elements) collection.Append(p);
  return collection;
}

// Every size and kind of element: appended, read, located, copied, compared, and written
// through the slot (which moves an element held in place to a block of its own); the copy
// keeps its own elements.
TEST(RawPointerCollectionTest, EverySizeAndKindOfElementReadsBackAndCopies) {
  const ElementSource source;
  for (ElementKind kind : kElementKinds) {
    for (int size : kBoundarySizes) {
      SCOPED_TRACE(KindName(kind) + ", " + std::to_string(size) + " elements");
      const std::vector<void*> expected = source.Elements(kind, size);
      MORRawCollPV collection(0);
      for (int i = 0; i < size; ++i) ASSERT_EQ(collection.Append(expected[i]), i + 1);
      EXPECT_EQ(Pointers(collection), expected);
      for (int i = 0; i < size; i += 1 + size / 8) {
        const int first =
            static_cast<int>(std::find(expected.begin(), expected.end(), expected[i]) -
                             expected.begin()) +
            1;
        EXPECT_EQ(collection.Locate(expected[i], 1), first);
      }
      MORRawCollPV copy(collection);
      EXPECT_EQ(Pointers(copy), expected);
      EXPECT_EQ(copy != collection, 0);
      if (size == 0) continue;
      void* const other = source.Element(ElementKind::kFar, 1000);
      copy[size] = other;
      EXPECT_EQ(copy[size], other);
      EXPECT_NE(copy != collection, 0);
      EXPECT_EQ(Pointers(collection), expected);
      copy[size] = expected.back();
      EXPECT_EQ(Pointers(copy), expected);
      copy.Append(other);
      EXPECT_EQ(copy[size + 1], other);
      EXPECT_EQ(Pointers(collection), expected);
    }
  }
}

// Assignment between collections of every pair of sizes and kinds: the target holds exactly the
// source's elements whatever it held (an element in place, a block of any class, a large
// block), keeps growing from there, and the source is untouched.
TEST(RawPointerCollectionTest, AssignmentBetweenEveryLayoutCopiesExactly) {
  const ElementSource source;
  const int kSizes[] = {0, 1, 2, 3, 5, 32, 33, 70};
  for (ElementKind from : kElementKinds) {
    for (ElementKind to : kElementKinds) {
      for (int fromSize : kSizes) {
        for (int toSize : kSizes) {
          SCOPED_TRACE(std::to_string(fromSize) + " " + KindName(from) + " into " +
                       std::to_string(toSize) + " " + KindName(to));
          const std::vector<void*> expected = source.Elements(from, fromSize);
          const MORRawCollPV origin = Collection(expected);
          MORRawCollPV target = Collection(source.Elements(to, toSize, 500));
          target = origin;
          ASSERT_EQ(Pointers(target), expected);
          EXPECT_EQ(target != origin, 0);
          std::vector<void*> grown = expected;
          for (int i = 0; i < 3; ++i) {
            grown.push_back(source.Element(to, 900 + i));
            target.Append(grown.back());
          }
          EXPECT_EQ(Pointers(target), grown);
          EXPECT_EQ(Pointers(origin), expected);
        }
      }
    }
  }
}

// Removal across every boundary: by position (first, middle, last, a run to the end) and by
// value, then emptying with the storage kept or given back; after each step the collection
// holds what a vector model holds and grows again correctly with every kind of element.
TEST(RawPointerCollectionTest, RemovalAcrossEveryBoundaryMatchesAModel) {
  const ElementSource source;
  for (ElementKind kind : kElementKinds) {
    for (int size : kBoundarySizes) {
      if (size == 0) continue;
      SCOPED_TRACE(KindName(kind) + ", " + std::to_string(size) + " elements");
      std::vector<void*> model = source.Elements(kind, size);
      MORRawCollPV collection = Collection(model);
      const int middle = (size + 1) / 2;
      const struct {
        int position;
        unsigned int count;
      } kRemovals[] = {{size, 1}, {1, 1}, {middle, 2}, {middle, 1000}};
      for (const auto& removal : kRemovals) {
        const int available = static_cast<int>(model.size()) - removal.position + 1;
        if (removal.position < 1 || available <= 0) {
          EXPECT_EQ(collection.RemovePosition(removal.position, removal.count), 0);
          continue;
        }
        const int removed = std::min(available, static_cast<int>(removal.count));
        EXPECT_EQ(collection.RemovePosition(removal.position, removal.count), removed);
        model.erase(model.begin() + (removal.position - 1),
                    model.begin() + (removal.position - 1 + removed));
        ASSERT_EQ(Pointers(collection), model);
      }
      for (ElementKind more : kElementKinds) {
        void* const p = source.Element(more, 700);
        model.push_back(p);
        collection.Append(p);
        ASSERT_EQ(Pointers(collection), model);
        const auto first = std::find(model.begin(), model.end(), p);
        EXPECT_EQ(collection.RemoveValue(p), static_cast<int>(first - model.begin()) + 1);
        model.erase(first);
        ASSERT_EQ(Pointers(collection), model);
        model.push_back(p);
        collection.Append(p);
      }
      for (MORCollec::MemoryHandling handling : {MORCollec::KeepMemory, MORCollec::ReleaseMemory}) {
        collection.RemoveAll(handling);
        EXPECT_EQ(collection._size, 0);
        model = source.Elements(ElementKind::kMixed, size, 300);
        for (void* p : model) collection.Append(p);
        ASSERT_EQ(Pointers(collection), model);
        collection.RemoveAll(handling);
        model = {source.Element(kind, 800)};
        collection.Append(model[0]);
        ASSERT_EQ(Pointers(collection), model);
      }
    }
  }
}

// A single element held in place whose slot is written through operator[] keeps the written
// value, of any kind, and so do its copies.
TEST(RawPointerCollectionTest, WritingTheSlotOfASingleElementKeepsAnyPointer) {
  const ElementSource source;
  for (ElementKind before : kElementKinds) {
    for (ElementKind after : kElementKinds) {
      SCOPED_TRACE(KindName(before) + " then " + KindName(after));
      MORRawCollPV collection = Collection({source.Element(before, 0)});
      void* const p = source.Element(after, 1);
      collection[1] = p;
      EXPECT_EQ(Pointers(collection), std::vector<void*>{p});
      EXPECT_EQ(Pointers(MORRawCollPV(collection)), std::vector<void*>{p});
      EXPECT_EQ(collection.Locate(p, 1), 1);
    }
  }
}

// Thousands of collections of each pooled size while every size class may carve only one page:
// once a class is full its collections take heap blocks instead, and every collection still
// keeps its own elements through growth, copy, assignment, removal and destruction in any
// order, with the limit in force and after it is lifted.
TEST(RawPointerCollectionTest, CollectionsBeyondAFullSizeClassKeepTheirElements) {
  const ElementSource source;
  const int kSizes[] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33};
  constexpr int kEach = 10000;
  auto elementsOf = [&](int c, int size) {
    return source.Elements(c % 2 == 0 ? ElementKind::kFar : ElementKind::kMixed, size, c % 97);
  };
  MORRawCollPV::LimitSlabBytesPerClass(4096);
  std::vector<std::unique_ptr<MORRawCollPV>> collections;
  std::vector<std::vector<void*>> models;
  for (int size : kSizes) {
    for (int k = 0; k < kEach; ++k) {
      const int c = static_cast<int>(collections.size());
      models.push_back(elementsOf(c, size));
      collections.emplace_back(new MORRawCollPV(0));
      for (void* p : models.back()) collections.back()->Append(p);
    }
  }
  auto check = [&](const char* stage) {
    for (size_t c = 0; c < collections.size(); ++c)
      ASSERT_EQ(Pointers(*collections[c]), models[c]) << stage << ", collection " << c;
  };
  check("filled");
  const int count = static_cast<int>(collections.size());
  for (int c = 0; c < count; c += 3) collections[c].reset();
  for (int c = 0; c < count; c += 3) {
    const int from = (c + 1) % count;
    if (c % 2 == 0) {
      collections[c].reset(new MORRawCollPV(*collections[from]));
    } else {
      collections[c].reset(new MORRawCollPV(0));
      collections[c]->Append(source.Element(ElementKind::kInPlace, c));
      *collections[c] = *collections[from];
    }
    models[c] = models[from];
  }
  for (int c = 1; c < count; c += 3) {
    collections[c]->RemovePosition(1, 2);
    models[c].erase(models[c].begin(), models[c].begin() + std::min<size_t>(2, models[c].size()));
  }
  check("copied and trimmed");
  MORRawCollPV::LimitSlabBytesPerClass(0);
  for (int c = 2; c < count; c += 3) {
    for (int i = 0; i < 20; ++i) {
      models[c].push_back(source.Element(ElementKind::kMixed, 2000 + i));
      collections[c]->Append(models[c].back());
    }
  }
  check("grown after the limit");
}

// Under a finite address-space limit (ulimit -v) the pool of blocks does not reserve gigabytes
// of it ahead: a process allowed 10 GiB beyond what it maps, once its collections hold blocks,
// can still map 4 GiB of its own; the collections keep their elements all the same. It runs in
// a process of its own, where no collection has reserved anything yet.
TEST(RawPointerCollectionDeathTest, BlocksLeaveAFiniteAddressSpaceToTheRestOfTheProcess) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The address space the process maps now, from /proc/self/statm; 0 where it cannot be read.
  auto mappedBytes = [] {
    std::FILE* pFile = std::fopen("/proc/self/statm", "r");
    if (pFile == nullptr) return 0ULL;
    unsigned long long pages = 0;
    const int read = std::fscanf(pFile, "%llu", &pages);
    std::fclose(pFile);
    return read == 1 ? pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)) : 0ULL;
  };
  auto run = [&] {
    constexpr unsigned long long kGiB = 1ULL << 30;
    const unsigned long long mapped = mappedBytes();
    if (mapped == 0) _exit(3);
    const rlimit limit = {mapped + 10 * kGiB, mapped + 10 * kGiB};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    const ElementSource source;
    std::vector<std::unique_ptr<MORRawCollPV>> collections;
    for (int c = 0; c < 64; ++c) {
      collections.emplace_back(new MORRawCollPV(0));
      for (int i = 0; i < c % 9 + 2; ++i)
        collections.back()->Append(source.Element(ElementKind::kMixed, c * 16 + i));
    }
    for (int c = 0; c < 64; ++c)
      if (Pointers(*collections[c]) != source.Elements(ElementKind::kMixed, c % 9 + 2, c * 16))
        _exit(2);
    void* p =
        mmap(nullptr, 4 * kGiB, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    _exit(p != MAP_FAILED ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
#endif
}

// ---------------------------------------------------------------------------------------------
// Map

// A map from identifier to untyped pointer, as a derived map exposes the protected base; its
// keys are handled by the manager `Keys` names.
template <MOROmxCollecManagerFunction Keys>
class TestMap : public MOROmxBaseMap {
 public:
  TestMap() : MOROmxBaseMap(Keys, &naive_manager, 8, 8) {}

  static MOROmxMapContext Context(const void* pKey, const void* pValue) {
    return MOROmxMapContext(Keys, &naive_manager, 8, pKey, pValue);
  }
  // The address of the stored value, or null.
  void** Find(const MORPLMID& key) const {
    MOROmxMapContext context = Context(&key, nullptr);
    return static_cast<void**>(Locate(context, MOROmx::LocateExisting));
  }
  unsigned char Add(const MORPLMID& key, void* pValue) {
    MOROmxMapContext context = Context(&key, &pValue);
    return Insert(context);
  }
  void Empty() {
    MOROmxMapContext context = Context(nullptr, nullptr);
    RemoveAll(context);
  }
  int Entries() const { return Count(); }
  using MOROmxBaseMap::Insert;
  MOROmxBaseMapLetter* Letter() const { return _pLetter; }
};

typedef TestMap<&MOROmxDefaultCollecManager<MORPLMID>::manager> IdentifierMap;

class IdentifierMapIter : public MOROmxBaseMapIter {
 public:
  explicit IdentifierMapIter(const IdentifierMap& map)
      : MOROmxBaseMapIter(IdentifierMap::Context(nullptr, nullptr).new_iterator(map.Letter()), 1) {}
  const MORPLMID& Key() const { return *static_cast<const MORPLMID*>(_Key()); }
  void*& Value() const { return *static_cast<void**>(_Value()); }
};

void* Fake(uintptr_t i) { return reinterpret_cast<void*>(i * 16 + 8); }

TEST(MapTest, LocateByAnEqualButDistinctIdentifierFindsTheEntry) {
  IdentifierMap map;
  int value = 0;
  std::unique_ptr<MORPLMID> pKey(new MORPLMID(0xABCDEF, 0x123456));
  EXPECT_EQ(map.Add(*pKey, &value), 1);
  pKey.reset();

  const MORPLMID equal(0xABCDEF, 0x123456);
  void** ppValue = map.Find(equal);
  ASSERT_NE(ppValue, nullptr);
  EXPECT_EQ(*ppValue, &value);
  EXPECT_EQ(map.Find(MORPLMID(0x123456, 0xABCDEF)), nullptr);
  EXPECT_EQ(map.Find(MORPLMID(0xABCDEF, 0x123457)), nullptr);
  EXPECT_EQ(map.Entries(), 1);
}

// The map copies the key and the value at insertion: the caller's variables may change or die.
TEST(MapTest, InsertKeepsItsOwnCopiesOfKeyAndValue) {
  IdentifierMap map;
  int first = 0;
  int second = 0;
  {
    MORPLMID key(5, 6);
    void* pValue = &first;
    MOROmxMapContext context = IdentifierMap::Context(&key, &pValue);
    EXPECT_EQ(map.Insert(context), 1);
    key = MORPLMID(7, 8);
    pValue = &second;
  }
  void** ppValue = map.Find(MORPLMID(5, 6));
  ASSERT_NE(ppValue, nullptr);
  EXPECT_EQ(*ppValue, &first);
  EXPECT_EQ(map.Find(MORPLMID(7, 8)), nullptr);

  // A second insertion under an equal key changes nothing.
  EXPECT_EQ(map.Add(MORPLMID(5, 6), &second), 0);
  EXPECT_EQ(*map.Find(MORPLMID(5, 6)), &first);
  EXPECT_EQ(map.Entries(), 1);
}

TEST(MapTest, ManyEntriesAreAllFoundAfterGrowth) {
  constexpr int kCount = 100000;
  IdentifierMap map;
  // Keys that differ in one half only, to stress the hashing of both halves.
  auto key = [](int i) {
    return i % 2 == 0 ? MORPLMID(0, static_cast<unsigned long long>(i))
                      : MORPLMID(static_cast<unsigned long long>(i), 0x77);
  };
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(map.Add(key(i), Fake(static_cast<uintptr_t>(i))), 1);
  EXPECT_EQ(map.Entries(), kCount);
  int missing = 0;
  int wrong = 0;
  for (int i = 0; i < kCount; ++i) {
    void** ppValue = map.Find(key(i));
    if (ppValue == nullptr) {
      ++missing;
    } else if (*ppValue != Fake(static_cast<uintptr_t>(i))) {
      ++wrong;
    }
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(wrong, 0);
  int found = 0;
  for (int i = kCount; i < kCount + 1000; ++i) found += map.Find(key(i)) != nullptr;
  EXPECT_EQ(found, 0);
  EXPECT_EQ(map.Entries(), kCount);
}

TEST(MapTest, RemoveAllEmptiesTheMapAndASecondCallDoesNothing) {
  IdentifierMap map;
  map.Empty();
  EXPECT_EQ(map.Entries(), 0);
  for (int i = 0; i < 100; ++i) map.Add(MORPLMID(1, static_cast<unsigned long long>(i)), Fake(1));
  map.Empty();
  EXPECT_EQ(map.Entries(), 0);
  EXPECT_EQ(map.Find(MORPLMID(1, 5)), nullptr);
  map.Empty();
  EXPECT_EQ(map.Entries(), 0);
  EXPECT_EQ(map.Add(MORPLMID(1, 5), Fake(2)), 1);
  ASSERT_NE(map.Find(MORPLMID(1, 5)), nullptr);
  EXPECT_EQ(*map.Find(MORPLMID(1, 5)), Fake(2));
}

TEST(MapTest, IterationVisitsEachEntryOnce) {
  for (int count : {0, 1, 12, 13, 1000}) {
    SCOPED_TRACE(std::to_string(count) + " entries");
    IdentifierMap map;
    for (int i = 0; i < count; ++i)
      map.Add(MORPLMID(9, static_cast<unsigned long long>(i)), Fake(static_cast<uintptr_t>(i)));
    std::map<MORPLMID, int> visits;
    IdentifierMapIter iterator(map);
    while (iterator.Next()) {
      ++visits[iterator.Key()];
      EXPECT_EQ(iterator.Value(), Fake(static_cast<uintptr_t>(iterator.Key().Low())));
    }
    EXPECT_EQ(static_cast<int>(visits.size()), count);
    for (const auto& visit : visits) EXPECT_EQ(visit.second, 1) << visit.first.Low();
  }
}

// The component's destructor deletes the objects its values point to while it iterates, then
// empties the map, then lets the iterator go: none of these may touch a deleted object.
TEST(MapTest, EmptyingAfterTheValuesWereDeletedTouchesNone) {
  struct Payload {
    int data[4];
  };
  IdentifierMap map;
  for (int i = 0; i < 500; ++i)
    map.Add(MORPLMID(4, static_cast<unsigned long long>(i)), new Payload());
  int deleted = 0;
  {
    IdentifierMapIter iterator(map);
    while (iterator.Next()) {
      delete static_cast<Payload*>(iterator.Value());
      ++deleted;
    }
    map.Empty();
  }
  EXPECT_EQ(deleted, 500);
  EXPECT_EQ(map.Entries(), 0);
  map.Empty();
  EXPECT_EQ(map.Entries(), 0);
}

// A key manager other than the identifier manager: keys are identifiers compared by their high
// half only, all with one hash, which puts every key on one probe chain that starts at the last
// slot and wraps around. The map must hash and compare through it, and copy and destroy through
// it as well.
class HighHalfKeyManager final : public MOROmxCollecManager {
 public:
  unsigned int ElementSize() const override { return sizeof(MORPLMID); }
  unsigned long long Hash(const void*) const override {
    ++hashes;
    return 0xFFFFFFFF00000000ULL;
  }
  int Equal(const void* a, const void* b) const override {
    ++comparisons;
    return static_cast<const MORPLMID*>(a)->High() == static_cast<const MORPLMID*>(b)->High();
  }
  void Copy(void* target, const void* source) const override {
    ++copies;
    new (target) MORPLMID(*static_cast<const MORPLMID*>(source));
  }
  void Destroy(void*) const override { ++destroyed; }
  mutable long hashes = 0;
  mutable long comparisons = 0;
  mutable long copies = 0;
  mutable long destroyed = 0;
};

MOROmxCollecManager& HighHalfKeys() {
  static HighHalfKeyManager manager;
  return manager;
}

typedef TestMap<&HighHalfKeys> HighHalfMap;

TEST(MapTest, KeysOfAnotherManagerAreHashedAndComparedThroughIt) {
  HighHalfKeyManager& manager = static_cast<HighHalfKeyManager&>(HighHalfKeys());
  manager = HighHalfKeyManager();
  constexpr int kCount = 40;  // several regrowths, the chain wrapping around each time
  {
    HighHalfMap map;
    for (int i = 0; i < kCount; ++i)
      ASSERT_EQ(map.Add(MORPLMID(static_cast<unsigned long long>(i), 1), Fake(i)), 1) << i;
    EXPECT_GT(manager.hashes, 0);
    EXPECT_GT(manager.comparisons, 0);
    EXPECT_GE(manager.copies, kCount);
    for (int i = 0; i < kCount; ++i) {
      // Equal to the manager, not bitwise.
      void** ppValue = map.Find(MORPLMID(static_cast<unsigned long long>(i), 999));
      ASSERT_NE(ppValue, nullptr) << i;
      EXPECT_EQ(*ppValue, Fake(i)) << i;
    }
    EXPECT_EQ(map.Find(MORPLMID(kCount, 1)), nullptr);
    // The engine's hint before a lookup changes nothing the map answers.
    const MORPLMID present(3, 1);
    MORPlatformHints::PrefetchLocate(map.Letter(), HighHalfMap::Context(&present, nullptr));
    EXPECT_EQ(*map.Find(present), Fake(3));
    EXPECT_EQ(map.Add(MORPLMID(7, 12345), Fake(1000)), 0) << "a key equal to the manager is there";
    EXPECT_EQ(*map.Find(MORPLMID(7, 1)), Fake(7));
    EXPECT_EQ(map.Entries(), kCount);
    const long destroyedBefore = manager.destroyed;
    map.Empty();
    EXPECT_EQ(manager.destroyed - destroyedBefore, kCount);
  }
}

// An insertion that follows a lookup which found nothing must go where the table says at the
// time of the insertion: after another insertion (which may have taken the empty slot the lookup
// ended on, as it often does in a small table), a regrowth, or a change of the caller's key.
TEST(MapTest, InsertionAfterAMissedLookupMeetsTheTableAsItIsThen) {
  auto key = [](int i) {
    return MORPLMID(0x100 + static_cast<unsigned long long>(i), static_cast<unsigned long long>(i));
  };
  for (int entries : {1, 11}) {  // a small table; one that regrows at the last insertion
    for (int trial = 0; trial < 300; ++trial) {
      SCOPED_TRACE(std::to_string(entries) + " entries, trial " + std::to_string(trial));
      IdentifierMap map;
      const int first = 1000 * trial;
      for (int i = 0; i < entries; ++i) map.Add(key(first + i), Fake(static_cast<uintptr_t>(i)));
      const MORPLMID a = key(first + 500);
      const MORPLMID b = key(first + 501);
      ASSERT_EQ(map.Find(a), nullptr);
      ASSERT_EQ(map.Add(b, Fake(501)), 1);
      ASSERT_EQ(map.Add(a, Fake(500)), 1);
      ASSERT_EQ(map.Entries(), entries + 2);
      ASSERT_NE(map.Find(a), nullptr);
      ASSERT_NE(map.Find(b), nullptr);
      EXPECT_EQ(*map.Find(a), Fake(500));
      EXPECT_EQ(*map.Find(b), Fake(501));
      for (int i = 0; i < entries; ++i) {
        ASSERT_NE(map.Find(key(first + i)), nullptr);
        EXPECT_EQ(*map.Find(key(first + i)), Fake(static_cast<uintptr_t>(i)));
      }
    }
  }
  // The key changes between the lookup and the insertion through the same variable.
  IdentifierMap map;
  map.Add(key(0), Fake(1));
  MORPLMID changing = key(-1);
  void* pValue = Fake(77);
  MOROmxMapContext context = IdentifierMap::Context(&changing, &pValue);
  ASSERT_EQ(map.Find(changing), nullptr);
  changing = key(0);
  EXPECT_EQ(map.Insert(context), 0) << "key(0) is there already";
  changing = key(-2);
  EXPECT_EQ(map.Insert(context), 1);
  EXPECT_EQ(map.Find(key(-1)), nullptr);
  ASSERT_NE(map.Find(key(-2)), nullptr);
  EXPECT_EQ(*map.Find(key(-2)), Fake(77));
  EXPECT_EQ(*map.Find(key(0)), Fake(1));
  EXPECT_EQ(map.Entries(), 2);
}

// Iteration follows insertion order, through every regrowth, after a reserve, and again from the
// start once the map was emptied and refilled.
TEST(MapTest, IterationFollowsInsertionOrder) {
  auto key = [](int i) {
    return MORPLMID(0xC0FFEE ^ static_cast<unsigned long long>(i) * 0x9E3779B97F4A7C15ULL,
                    static_cast<unsigned long long>(i));
  };
  auto order = [](const IdentifierMap& map) {
    std::vector<MORPLMID> keys;
    IdentifierMapIter iterator(map);
    while (iterator.Next()) keys.push_back(iterator.Key());
    return keys;
  };
  for (int reserved : {0, 5, 300}) {
    SCOPED_TRACE(std::to_string(reserved) + " reserved");
    IdentifierMap map;
    MORPlatformHints::ReserveMap(map.Letter(), reserved);
    std::vector<MORPLMID> expected;
    for (int i = 0; i < 1000; ++i) {
      expected.push_back(key(i));
      map.Add(key(i), Fake(static_cast<uintptr_t>(i)));
      if (i == 7 || i == 40 || i == 299 || i == 999) {
        ASSERT_EQ(order(map), expected) << i;
      }
    }
    map.Empty();
    EXPECT_TRUE(order(map).empty());
    for (int i = 0; i < 20; ++i) map.Add(key(1000 - i), Fake(1));
    ASSERT_EQ(order(map).size(), 20u);
    EXPECT_EQ(order(map).front(), key(1000));
    EXPECT_EQ(order(map).back(), key(981));
  }
}

// A map reserved for a few more entries again and again, as by one computation after another
// on the same component, keeps every entry, findable and in insertion order.
TEST(MapTest, ReservingAFewEntriesAtATimeKeepsEveryEntry) {
  IdentifierMap map;
  std::vector<MORPLMID> expected;
  for (int round = 0; round < 300; ++round) {
    MORPlatformHints::ReserveMap(map.Letter(), 3);
    for (int i = 0; i < 3; ++i) {
      const MORPLMID key(static_cast<unsigned long long>(round),
                         static_cast<unsigned long long>(i));
      ASSERT_EQ(map.Add(key, Fake(static_cast<uintptr_t>(3 * round + i))), 1);
      expected.push_back(key);
    }
  }
  ASSERT_EQ(map.Entries(), 900);
  std::vector<MORPLMID> order;
  IdentifierMapIter iterator(map);
  while (iterator.Next()) order.push_back(iterator.Key());
  EXPECT_EQ(order, expected);
  for (int n = 0; n < 900; ++n) {
    void** ppValue = map.Find(expected[static_cast<size_t>(n)]);
    ASSERT_NE(ppValue, nullptr) << n;
    EXPECT_EQ(*ppValue, Fake(static_cast<uintptr_t>(n))) << n;
  }
}

// The engine's pattern, a lookup that misses and then the insertion of the same key, in maps
// that are nearly full: reserved for exactly their entries, or grown one entry at a time. Many
// key sets, so that full groups, searches that go on past them and wrap around to the first
// group all occur. Every entry stays findable, and keys never inserted stay absent.
TEST(MapTest, NearlyFullMapsFindEveryEntry) {
  for (int entries : {8, 21, 22, 63, 200}) {
    for (int trial = 0; trial < 60; ++trial) {
      SCOPED_TRACE(std::to_string(entries) + " entries, trial " + std::to_string(trial));
      auto key = [&](int i) {
        return MORPLMID(static_cast<unsigned long long>(trial) << 40 | static_cast<unsigned>(i),
                        static_cast<unsigned long long>(entries) * 7919 + i);
      };
      IdentifierMap map;
      if (trial % 2 == 0) MORPlatformHints::ReserveMap(map.Letter(), entries);
      for (int i = 0; i < entries; ++i) {
        ASSERT_EQ(map.Find(key(i)), nullptr);
        ASSERT_EQ(map.Add(key(i), Fake(static_cast<uintptr_t>(i))), 1);
      }
      ASSERT_EQ(map.Entries(), entries);
      for (int i = 0; i < entries; ++i) {
        void** ppValue = map.Find(key(i));
        ASSERT_NE(ppValue, nullptr) << i;
        ASSERT_EQ(*ppValue, Fake(static_cast<uintptr_t>(i))) << i;
        ASSERT_EQ(map.Add(key(i), Fake(0)), 0) << i;
      }
      for (int i = entries; i < 3 * entries; ++i) ASSERT_EQ(map.Find(key(i)), nullptr) << i;
      ASSERT_EQ(map.Entries(), entries);
    }
  }
}

// The engine announces lookups ahead (the hint that starts loading what they will read), also
// of keys that are absent, across regrowth and across the map being emptied and refilled with
// fewer entries: none of it changes an answer, and none of it reads outside the map.
TEST(MapTest, AnnouncedLookupsChangeNoAnswer) {
  auto key = [](int i) {
    return MORPLMID(static_cast<unsigned long long>(i) * 0x9E3779B97F4A7C15ULL, 0xA5A5 + i);
  };
  auto announce = [](const IdentifierMap& map, const MORPLMID& id) {
    MORPlatformHints::PrefetchLocate(map.Letter(), IdentifierMap::Context(&id, nullptr));
  };
  IdentifierMap map;
  for (int round = 0; round < 2; ++round) {
    MORPlatformHints::ReserveMap(map.Letter(), 40000);  // large enough to load entries ahead
    const int entries = round == 0 ? 50000 : 300;       // the first round regrows once
    for (int i = 0; i < entries; ++i) {
      announce(map, key(i + 7));
      announce(map, key(-i));
      ASSERT_EQ(map.Find(key(i)), nullptr) << i;
      ASSERT_EQ(map.Add(key(i), Fake(static_cast<uintptr_t>(i))), 1) << i;
    }
    for (int i = 0; i < entries; ++i) {
      announce(map, key((i * 7919) % entries));
      const void* const* ppValue = map.Find(key(i));
      ASSERT_NE(ppValue, nullptr) << i;
      ASSERT_EQ(*ppValue, Fake(static_cast<uintptr_t>(i))) << i;
    }
    map.Empty();
    announce(map, key(1));
    EXPECT_EQ(map.Find(key(1)), nullptr);
  }
}

// Values of a manager of their own, in a map of identifier keys: every value is copied in
// through the manager, moved by copies when the map grows, and every copy the map made is
// destroyed through the manager by the time the map is emptied.
class CountedValueManager final : public MOROmxCollecManager {
 public:
  struct Value {
    unsigned long long payload[3];
  };
  unsigned int ElementSize() const override { return sizeof(Value); }
  unsigned long long Hash(const void*) const override { return 0; }
  int Equal(const void* a, const void* b) const override {
    return std::memcmp(a, b, sizeof(Value)) == 0;
  }
  void Copy(void* target, const void* source) const override {
    ++copies;
    std::memcpy(target, source, sizeof(Value));
  }
  void Destroy(void*) const override { ++destroyed; }
  mutable long copies = 0;
  mutable long destroyed = 0;
};

MOROmxCollecManager& CountedValues() {
  static CountedValueManager manager;
  return manager;
}

TEST(MapTest, ValuesOfAnotherManagerAreCopiedAndDestroyedThroughIt) {
  typedef CountedValueManager::Value Value;
  CountedValueManager& manager = static_cast<CountedValueManager&>(CountedValues());
  manager = CountedValueManager();
  class ValueMap : public MOROmxBaseMap {
   public:
    ValueMap()
        : MOROmxBaseMap(&MOROmxDefaultCollecManager<MORPLMID>::manager, &CountedValues, 8, 8) {}
    static MOROmxMapContext Context(const void* pKey, const void* pValue) {
      return MOROmxMapContext(&MOROmxDefaultCollecManager<MORPLMID>::manager, &CountedValues, 8,
                              pKey, pValue);
    }
    using MOROmxBaseMap::Count;
    using MOROmxBaseMap::Insert;
    using MOROmxBaseMap::Locate;
    using MOROmxBaseMap::RemoveAll;
  };
  constexpr int kCount = 300;  // several regrowths
  {
    ValueMap map;
    for (int i = 0; i < kCount; ++i) {
      const MORPLMID key(7, static_cast<unsigned long long>(i));
      MOROmxMapContext miss = ValueMap::Context(&key, nullptr);
      ASSERT_EQ(map.Locate(miss, MOROmx::LocateExisting), nullptr);
      const Value value = {{static_cast<unsigned long long>(i), 2ULL * i, 3ULL * i}};
      MOROmxMapContext context = ValueMap::Context(&key, &value);
      ASSERT_EQ(map.Insert(context), 1);
      ASSERT_EQ(map.Insert(context), 0);
    }
    EXPECT_GT(manager.copies, kCount) << "regrowth copies the values through the manager";
    EXPECT_EQ(manager.copies - manager.destroyed, kCount) << "one live copy per entry";
    for (int i = 0; i < kCount; ++i) {
      const MORPLMID key(7, static_cast<unsigned long long>(i));
      MOROmxMapContext context = ValueMap::Context(&key, nullptr);
      const Value* pValue = static_cast<const Value*>(map.Locate(context, MOROmx::LocateExisting));
      ASSERT_NE(pValue, nullptr) << i;
      EXPECT_EQ(pValue->payload[2], 3ULL * i) << i;
    }
    MOROmxMapContext context = ValueMap::Context(nullptr, nullptr);
    map.RemoveAll(context);
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(manager.copies, manager.destroyed);
  }
  EXPECT_EQ(manager.copies, manager.destroyed);
}

// The inline lookup that the platform offers the engine for a plain map: whatever it finds is
// what Locate finds, a key it calls absent is one Locate does not find, and (in this stand-in)
// it answers nearly every lookup, present keys and absent ones. Checked on maps that are nearly
// full (keys beyond their first group, groups without an empty slot), across regrowth, after
// emptying and refilling, and with every key's value changed in place after insertion. A map of
// other values offers no view.
TEST(MapTest, TheInlineLookupAnswersAsLocateDoes) {
  auto key = [](int round, int i) {
    return MORPLMID(static_cast<unsigned long long>(round) << 48 | static_cast<unsigned>(i),
                    static_cast<unsigned long long>(i) * 0x9E3779B97F4A7C15ULL + 3);
  };
  IdentifierMap map;
  const MORPlatformMapView* pView = MORPlatformHints::ViewMap(map.Letter());
  int answered = 0;
  // The view's answer for `id`, checked against Locate's; counts the lookups it answered.
  auto ask = [&](const MORPLMID& id) -> void* {
    bool absent = false;
    void* pFound = MORPlatformHints::LocateInView(pView, id, absent);
    void** ppLocated = map.Find(id);
    if (pFound != nullptr) {
      EXPECT_EQ(pFound, ppLocated);
      EXPECT_FALSE(absent);
    }
    if (absent) {
      EXPECT_EQ(ppLocated, nullptr);
    }
    answered += pFound != nullptr || absent ? 1 : 0;
    return pFound;
  };
  EXPECT_EQ(ask(key(0, 0)), nullptr);  // no room yet
  struct Case {
    int reserved;  // 0: none, the map grows as it fills
    int entries;
  };
  const Case cases[] = {{0, 5000}, {21, 21}, {200, 200}, {64, 3000}, {0, 1}};
  for (int round = 0; round < static_cast<int>(sizeof cases / sizeof cases[0]); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Case& c = cases[round];
    if (c.reserved > 0) MORPlatformHints::ReserveMap(map.Letter(), c.reserved);
    answered = 0;
    for (int i = 0; i < c.entries; ++i) {
      ASSERT_EQ(ask(key(round, i)), nullptr) << i;
      ASSERT_EQ(map.Add(key(round, i), Fake(static_cast<uintptr_t>(i))), 1) << i;
      ask(key(round, i));  // right after the insertion, and after the map grew
    }
    for (int i = 0; i < c.entries; ++i) {
      void** ppValue = map.Find(key(round, i));
      ASSERT_NE(ppValue, nullptr) << i;
      *ppValue = Fake(static_cast<uintptr_t>(i) + 1);
      void* pFound = ask(key(round, i));
      if (pFound != nullptr) {
        ASSERT_EQ(*static_cast<void**>(pFound), Fake(static_cast<uintptr_t>(i) + 1)) << i;
      }
    }
    for (int i = c.entries; i < 2 * c.entries; ++i) ASSERT_EQ(ask(key(round, i)), nullptr) << i;
#if MORPLATFORM_HINTS
    EXPECT_GE(answered, 4 * c.entries * 9 / 10);
#else
    EXPECT_EQ(answered, 0);
#endif
    map.Empty();
    for (int i = 0; i < c.entries; ++i) ASSERT_EQ(ask(key(round, i)), nullptr) << i;
  }

  class CountedValueMap : public MOROmxBaseMap {
   public:
    CountedValueMap()
        : MOROmxBaseMap(&MOROmxDefaultCollecManager<MORPLMID>::manager, &CountedValues, 8, 8) {}
    MOROmxBaseMapLetter* Letter() const { return _pLetter; }
  };
  const CountedValueMap other;
  EXPECT_EQ(MORPlatformHints::ViewMap(other.Letter()), nullptr);
}

// The index compares the control bytes of a group all at once where the processor allows it;
// it must answer as the byte-by-byte comparison does, for every kind of byte in every slot,
// and never report the bytes past the group's slots.
TEST(MapTest, GroupComparisonsAnswerAsByteComparisons) {
  morplatform::IndexGroup group;
  uint64_t state = 0x2545F4914F6CDD1DULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 2000; ++round) {
    group.Clear();
    EXPECT_EQ(group.Empty(), morplatform::IndexGroup::kSlotBits);
    const unsigned used = static_cast<unsigned>(next() % (morplatform::IndexGroup::kSlots + 1));
    for (unsigned i = 0; i < used; ++i) {
      // Few distinct tags, so that several slots often share one.
      const unsigned slot = static_cast<unsigned>(next() % morplatform::IndexGroup::kSlots);
      group.controls[slot] = static_cast<uint8_t>(round % 2 == 0 ? next() % 4 : next() % 128);
    }
    ASSERT_EQ(group.Empty(), group.EmptyPortable());
    for (unsigned tag = 0; tag < 128; ++tag) {
      ASSERT_EQ(group.Match(static_cast<uint8_t>(tag)),
                group.MatchPortable(static_cast<uint8_t>(tag)));
      ASSERT_EQ(group.Match(static_cast<uint8_t>(tag)) & ~morplatform::IndexGroup::kSlotBits, 0u);
    }
  }
  group.Clear();
  for (unsigned slot = 0; slot < morplatform::IndexGroup::kSlots; ++slot) group.controls[slot] = 5;
  EXPECT_EQ(group.Empty(), 0u);
  EXPECT_EQ(group.Match(5), morplatform::IndexGroup::kSlotBits);
}

// ---------------------------------------------------------------------------------------------
// Type handles, type objects and the replication services

class RepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MORRepository::Reset();
    _part = MORRepository::DeclareType("Part", false, 0);
    _link = MORRepository::DeclareType("Link", true, 2);
    _aggregation = MORRepository::FindType("Proposed Activities");
    _a = MORRepository::CreateObject(_part);
    _b = MORRepository::CreateObject(_part);
    _relation = MORRepository::CreateRelation(_aggregation, _a, _b);
    _linkRelation = MORRepository::CreateRelation(_link, _a, _b);
  }
  void TearDown() override {
    const MORRepository::Audit audit = MORRepository::GetAudit();
    EXPECT_EQ(audit.liveTypeReferences, 0);
    EXPECT_EQ(audit.typeReferenceOverReleases, 0);
    MORRepository::Reset();
  }

  static MORPLMTypeH Named(const char* name) {
    return MORPLMTypeH(name, MORPLMRepositoryName_Null);
  }

  int _part = -1;
  int _link = -1;
  int _aggregation = -1;
  MORPLMID _a;
  MORPLMID _b;
  MORPLMID _relation;
  MORPLMID _linkRelation;
};

TEST_F(RepositoryTest, TypeHandlesFromObjectsAndNamesCompareByType) {
  MORRepository::Reset();
  const int part = MORRepository::DeclareType("Part", false, 0);
  const MORPLMID a = MORRepository::CreateObject(part);
  const MORPLMID b = MORRepository::CreateObject(part);
  const MORPLMID relation =
      MORRepository::CreateRelation(MORRepository::FindType("Proposed Activities"), a, b);
  const MORPLMID untyped = MORRepository::CreateObject(-1);

  const MORPLMTypeH unknownObject(_a);
  const MORPLMTypeH unknownName = Named("No Such Type");
  const MORPLMTypeH untypedObject(untyped);
  const MORPLMTypeH defaultHandle;
  const MORPLMTypeH copied(Named("Part"));
  MORPLMTypeH assigned;
  assigned = MORPLMTypeH(relation);
  const struct {
    const char* name;
    MORPLMTypeH left;
    MORPLMTypeH right;
    bool equal;
  } kCases[] = {
      {"object and its type's name", MORPLMTypeH(a), Named("Part"), true},
      {"two objects of one type", MORPLMTypeH(a), MORPLMTypeH(b), true},
      {"relation and its type's name", MORPLMTypeH(relation), Named("Proposed Activities"), true},
      {"relation and another aggregation type", MORPLMTypeH(relation), Named("Realized Activities"),
       false},
      {"entity and relation", MORPLMTypeH(a), MORPLMTypeH(relation), false},
      {"copy", copied, Named("Part"), true},
      {"assigned", assigned, Named("Proposed Activities"), true},
      {"object of an earlier repository", unknownObject, unknownObject, false},
      {"unknown name", unknownName, unknownName, false},
      {"unknown name and unknown object", unknownName, unknownObject, false},
      {"object of no known type", untypedObject, untypedObject, false},
      {"default handle", defaultHandle, defaultHandle, false},
      {"unknown and known", unknownName, Named("Part"), false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ((c.left == c.right) != 0, c.equal) << c.name;
    EXPECT_EQ((c.right == c.left) != 0, c.equal) << c.name;
  }
}

// Named handles follow the text behind the caller's pointer, also when the caller writes new
// text into the same buffer: longer, shorter, or differing only near its end.
TEST_F(RepositoryTest, NamedHandlesFollowTheTextOfAReusedBuffer) {
  char first[64];
  char second[64];
  const struct {
    char* buffer;
    const char* text;
  } kCases[] = {
      {first, "Part"},
      {first, "Part"},
      {first, "Par"},
      {first, "Part "},
      {first, "Link"},
      {second, "Proposed Activities"},
      {second, "Proposed Activitiez"},
      {second, "Proposed Activities and more"},
      {second, "Proposed Activities"},
      {first, "Realized Activities"},
      {second, "ParameterAggregation"},
      {first, "No Such Type"},
      {second, "Proposed Activities"},
      {first, ""},
      {first, "Part"},
  };
  for (const auto& c : kCases) {
    std::strcpy(c.buffer, c.text);
    EXPECT_EQ(Named(c.buffer).GetTypeIndex(), MORRepository::FindType(c.text)) << c.text;
  }
  // A type declared afterwards is found by the same buffer.
  std::strcpy(first, "Later");
  EXPECT_EQ(Named(first).GetTypeIndex(), -1);
  const int later = MORRepository::DeclareType("Later", false, 0);
  EXPECT_EQ(Named(first).GetTypeIndex(), later);
}

// Names of every length around the widths the comparison of a cached name works in, each
// rewritten in the same buffer with one character changed at every position in turn, cut short
// by one or grown by one (so that only the terminating zero tells it from the cached name), and
// names too long to be cached: the handle always denotes the type its text names.
TEST_F(RepositoryTest, NamedHandlesCompareTheWholeTextOfAnyLength) {
  char buffer[96];
  for (size_t length : {1u, 7u, 8u, 15u, 16u, 24u, 31u, 32u, 33u, 55u, 56u, 80u}) {
    SCOPED_TRACE(std::to_string(length) + " characters");
    std::string name;
    for (size_t i = 0; i < length; ++i) name += static_cast<char>('a' + (i * 7 + length) % 26);
    const int type = MORRepository::DeclareType(name.c_str(), false, 0);
    std::strcpy(buffer, name.c_str());
    ASSERT_EQ(Named(buffer).GetTypeIndex(), type);
    for (size_t position = 0; position < length; ++position) {
      std::strcpy(buffer, name.c_str());
      buffer[position] = '#';
      ASSERT_EQ(Named(buffer).GetTypeIndex(), -1) << "changed at " << position;
      std::strcpy(buffer, name.c_str());
      ASSERT_EQ(Named(buffer).GetTypeIndex(), type) << "restored after " << position;
    }
    std::strcpy(buffer, name.c_str());
    ASSERT_EQ(Named(buffer).GetTypeIndex(), type);
    std::strcpy(buffer, (name + "+").c_str());
    EXPECT_EQ(Named(buffer).GetTypeIndex(), MORRepository::FindType(buffer)) << "longer";
    std::strcpy(buffer, name.c_str());
    buffer[length - 1] = '\0';
    EXPECT_EQ(Named(buffer).GetTypeIndex(), MORRepository::FindType(buffer)) << "shorter";
  }
}

// The query appends to the lists as they are: after what they hold, whether or not there is
// room for the ends, for several relations in turn, into one list given as both outputs, and
// into the relation list itself, which it then goes on reading.
TEST_F(RepositoryTest, QueryAppendsToTheListsAsTheyAre) {
  const MORPLMID c = MORRepository::CreateObject(_part);
  const MORPLMID d = MORRepository::CreateObject(_part);
  const MORPLMID second = MORRepository::CreateRelation(_aggregation, c, d);
  const struct {
    const char* name;
    std::vector<MORPLMID> relations;
    std::vector<MORPLMID> aggregatingBefore;
    std::vector<MORPLMID> aggregatedBefore;
    std::vector<MORPLMID> aggregating;
    std::vector<MORPLMID> aggregated;
  } kCases[] = {
      {"room after one", {_relation}, {d}, {c}, {d, _a}, {c, _b}},
      {"no room left", {_relation}, {d, d}, {c, c, c}, {d, d, _a}, {c, c, c, _b}},
      {"two relations", {_relation, second}, {}, {}, {_a, c}, {_b, d}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    MORListValMORPLMID relations = IdList(k.relations);
    MORListValMORPLMID aggregating = IdList(k.aggregatingBefore);
    MORListValMORPLMID aggregated = IdList(k.aggregatedBefore);
    EXPECT_EQ(
        MORPLMREQueryServices::GetAssociatedObjectsOnRelation(relations, aggregating, aggregated),
        0);
    EXPECT_EQ(Ids(aggregating), k.aggregating);
    EXPECT_EQ(Ids(aggregated), k.aggregated);
    EXPECT_EQ(Ids(relations), k.relations);
  }
  {
    SCOPED_TRACE("one list for both ends");
    MORListValMORPLMID relations = IdList({_relation});
    MORListValMORPLMID ends = IdList({d});
    EXPECT_EQ(MORPLMREQueryServices::GetAssociatedObjectsOnRelation(relations, ends, ends), 0);
    EXPECT_EQ(Ids(ends), (std::vector<MORPLMID>{d, _a, _b}));
  }
  {
    SCOPED_TRACE("the relation list as an output");
    MORListValMORPLMID relations = IdList({_relation});
    MORListValMORPLMID aggregated;
    // The aggregating end appended to the relation list is read next, and is no relation.
    EXPECT_EQ(
        MORPLMREQueryServices::GetAssociatedObjectsOnRelation(relations, relations, aggregated),
        kFail);
    EXPECT_EQ(Ids(relations), (std::vector<MORPLMID>{_relation, _a}));
    EXPECT_EQ(Ids(aggregated), std::vector<MORPLMID>{_b});
  }
  EXPECT_EQ(MORRepository::GetAudit().queryCalls, 5);
}

// Every identifier handed out is distinct and not null and has its creation number; after a
// reset, none of them, and no identifier that differs from one of them in one bit, names an
// object.
TEST_F(RepositoryTest, IdentifiersAreDistinctAndNameNothingAfterAReset) {
  std::vector<MORPLMID> ids = {_a, _b, _relation, _linkRelation};
  for (int i = 0; i < 20; ++i) {
    ids.push_back(MORRepository::CreateObject(i % 2 == 0 ? _part : -1));
    ids.push_back(MORRepository::CreateRelation(_aggregation, ids[ids.size() - 2], _a));
  }
  auto altered = [](const MORPLMID& id, int bit) {
    return bit < 64 ? MORPLMID(id.High() ^ (1ULL << bit), id.Low())
                    : MORPLMID(id.High(), id.Low() ^ (1ULL << (bit - 64)));
  };
  const long first = MORRepository::ObjectIndex(ids[0]);
  EXPECT_GE(first, 0);
  for (size_t k = 1; k < ids.size(); ++k)
    EXPECT_EQ(MORRepository::ObjectIndex(ids[k]), MORRepository::ObjectIndex(ids[k - 1]) + 1) << k;
  EXPECT_EQ(MORRepository::ObjectIndex(ids.back()) + 1,
            static_cast<long>(MORRepository::ObjectCount()));
  for (const MORPLMID& id : ids) {
    EXPECT_FALSE(id.IsNull());
    EXPECT_EQ(MORRepository::IsKnown(id), 1);
    for (int bit = 0; bit < 128; ++bit) {
      EXPECT_EQ(MORRepository::IsKnown(altered(id, bit)), 0) << "bit " << bit;
      EXPECT_EQ(MORRepository::ObjectIndex(altered(id, bit)), -1) << "bit " << bit;
    }
  }
  for (int generation = 0; generation < 3; ++generation) {
    MORRepository::Reset();
    const int part = MORRepository::DeclareType("Part", false, 0);
    for (int i = 0; i < 10; ++i) ids.push_back(MORRepository::CreateObject(part));
    EXPECT_EQ(MORRepository::ObjectIndex(ids.back()), 9);
    for (size_t k = 0; k + 10 < ids.size(); ++k) {
      EXPECT_EQ(MORRepository::IsKnown(ids[k]), 0) << k;
      EXPECT_EQ(MORRepository::ObjectIndex(ids[k]), -1) << k;
      EXPECT_EQ(MORPLMTypeH(ids[k]).GetTypeIndex(), -1) << k;
    }
  }
  std::set<MORPLMID> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), ids.size());
}

// Objects of many types: what the repository answers for each object (its type, whether it is
// known, its creation number, its ends or its set answer) stays the same for objects made
// before and after the first one of a type beyond the first sixty-odd, whatever way the
// repository keeps its records.
TEST_F(RepositoryTest, ObjectsOfManyTypesKeepTheirTypeEndsAndAnswers) {
  std::vector<int> types;
  std::vector<std::string> names;
  for (int t = 0; t < 80; ++t) {
    names.push_back("Type " + std::to_string(t));
    types.push_back(MORRepository::DeclareType(names.back().c_str(), t % 2 == 0, 4));
  }
  struct Made {
    MORPLMID id;
    std::string type;
    std::vector<MORPLMID> aggregating;  // the query's answer; none for an entity
    std::vector<MORPLMID> aggregated;
  };
  std::vector<Made> made;
  const long before = static_cast<long>(MORRepository::ObjectCount());
  for (int t = 0; t < 80; ++t) {
    const MORPLMID a = MORRepository::CreateObject(types[t]);
    made.push_back({a, names[t], {}, {}});
    const MORPLMID r = MORRepository::CreateRelation(types[t], _a, a);
    made.push_back({r, names[t], {_a}, {a}});
    if (t % 3 == 0) {
      MORRepository::SetQueryAnswer(r, 0, IdList({a}), IdList({_b}));
      made.back().aggregating = {a};
      made.back().aggregated = {_b};
    }
  }
  const MORPLMID typeless = MORRepository::CreateObject(-1);
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    const Made& m = made[i];
    EXPECT_EQ(MORRepository::IsKnown(m.id), 1);
    EXPECT_EQ(MORRepository::ObjectIndex(m.id), before + static_cast<long>(i));
    EXPECT_NE(MORPLMTypeH(m.id) == Named(m.type.c_str()), 0);
    MORListValMORPLMID relations = IdList({m.id});
    MORListValMORPLMID aggregating;
    MORListValMORPLMID aggregated;
    EXPECT_EQ(
        MORPLMREQueryServices::GetAssociatedObjectsOnRelation(relations, aggregating, aggregated),
        m.aggregating.empty() ? kFail : 0);
    EXPECT_EQ(Ids(aggregating), m.aggregating);
    EXPECT_EQ(Ids(aggregated), m.aggregated);
  }
  const MORPLMTypeH noType(typeless);
  EXPECT_EQ(noType == noType, 0);
  EXPECT_EQ(MORRepository::ObjectIndex(typeless), before + static_cast<long>(made.size()));
}

TEST_F(RepositoryTest, IsRelationTypeAnswersPerType) {
  const struct {
    const char* name;
    MORPLMTypeH handle;
    bool relation;
  } kCases[] = {
      {"aggregation relation", MORPLMTypeH(_relation), true},
      {"other relation", MORPLMTypeH(_linkRelation), true},
      {"entity", MORPLMTypeH(_a), false},
      {"named relation type", Named("ParameterAggregation"), true},
      {"unknown", Named("No Such Type"), false},
      {"default", MORPLMTypeH(), false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(MORPLMRECommonServices::IsRelationType(c.handle) != 0, c.relation) << c.name;
  MORRepository::DeclareType("Part", true, 0);
  EXPECT_NE(MORPLMRECommonServices::IsRelationType(MORPLMTypeH(_a)), 0) << "redefined type";
}

// GetPLMType may hand over a type object whatever its result; each object handed over carries
// one reference that is counted live until it is given back.
TEST_F(RepositoryTest, GetPLMTypeHandsOverOneReferencePerObject) {
  const struct {
    const char* name;
    bool inject;
    long result;
    bool handOver;
    bool expectObject;
  } kCases[] = {
      {"regular", false, 0, true, true},
      {"failure with an object", true, kFail, true, true},
      {"failure without an object", true, kFail, false, false},
      {"success without an object", true, 0, false, false},
      {"positive result with an object", true, 1, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MORRepository::ClearInjectedFailures(_aggregation);
    if (c.inject) MORRepository::SetGetPLMTypeAnswer(_aggregation, c.result, c.handOver);
    MORPLMType* pType = nullptr;
    EXPECT_EQ(MORPLMTypeH(_relation).GetPLMType(pType), c.result);
    ASSERT_EQ(pType != nullptr, c.expectObject);
    EXPECT_EQ(MORRepository::GetAudit().liveTypeReferences, c.expectObject ? 1 : 0);
    if (pType == nullptr) continue;
    EXPECT_STREQ(pType->GetTypeName(), "Proposed Activities");
    pType->ReleaseReference();
    EXPECT_EQ(MORRepository::GetAudit().liveTypeReferences, 0);
    EXPECT_EQ(MORRepository::GetAudit().typeReferenceOverReleases, 0);
  }
  MORPLMType* pType = nullptr;
  EXPECT_LT(Named("No Such Type").GetPLMType(pType), 0);
  EXPECT_EQ(pType, nullptr);
}

// The relation test and GetPLMType answer as the types are now, whatever was asked before: each
// step below changes the types or their answers, then both calls on a handle of the changed
// type are checked against what the step says, with each call counted once and each reference
// handed over counted once. A reset frees the types of the generation before, also while a
// handle of one is alive.
TEST_F(RepositoryTest, TypeServicesFollowEveryChangeOfTheTypes) {
  const struct {
    const char* name;
    std::function<void()> change;
    const char* type;
    bool relation;
    long result;
    bool object;
  } kSteps[] = {
      {"as declared", [] {}, "Link", true, 0, true},
      {"redefined as no relation", [] { MORRepository::DeclareType("Link", false, 2); }, "Link",
       false, 0, true},
      {"a failure injected",
       [] { MORRepository::SetGetPLMTypeAnswer(MORRepository::FindType("Link"), kFail, true); },
       "Link", false, kFail, true},
      {"success without an object injected",
       [] { MORRepository::SetGetPLMTypeAnswer(MORRepository::FindType("Link"), 0, false); },
       "Link", false, 0, false},
      {"cleared", [] { MORRepository::ClearInjectedFailures(MORRepository::FindType("Link")); },
       "Link", false, 0, true},
      {"a type declared after", [] { MORRepository::DeclareType("Late", true, 4); }, "Late", true,
       0, true},
      {"after a reset", [] { MORRepository::Reset(); }, "Realized Activities", true, 0, true},
      {"gone with the reset", [] {}, "Late", false, kFail, false},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name);
    // A handle built before the change, of a type that existed then, and one built after.
    const bool existed = MORRepository::FindType(step.type) >= 0;
    const MORPLMTypeH before = Named(step.type);
    step.change();
    const MORPLMTypeH after = Named(step.type);
    for (const MORPLMTypeH* pHandle : {existed ? &before : &after, &after}) {
      const MORPLMTypeH& handle = *pHandle;
      const MORRepository::Audit start = MORRepository::GetAudit();
      EXPECT_EQ(MORPLMRECommonServices::IsRelationType(handle) != 0, step.relation);
      MORPLMType* pType = nullptr;
      EXPECT_EQ(handle.GetPLMType(pType), step.result);
      ASSERT_EQ(pType != nullptr, step.object);
      MORRepository::Audit now = MORRepository::GetAudit();
      EXPECT_EQ(now.isRelationTypeCalls, start.isRelationTypeCalls + 1);
      EXPECT_EQ(now.getPLMTypeCalls, start.getPLMTypeCalls + 1);
      EXPECT_EQ(now.typeReferencesObtained, start.typeReferencesObtained + (step.object ? 1 : 0));
      EXPECT_EQ(now.liveTypeReferences, start.liveTypeReferences + (step.object ? 1 : 0));
      if (pType == nullptr) continue;
      EXPECT_STREQ(pType->GetTypeName(), step.type);
      EXPECT_EQ(pType->ReleaseReference(), 0u);
      now = MORRepository::GetAudit();
      EXPECT_EQ(now.liveTypeReferences, start.liveTypeReferences);
      EXPECT_EQ(now.typeReferenceOverReleases, 0);
    }
  }
}

TEST_F(RepositoryTest, ReleasingATypeObjectTwiceIsCountedAsOverRelease) {
  MORPLMType* pType = nullptr;
  ASSERT_EQ(MORPLMTypeH(_relation).GetPLMType(pType), 0);
  ASSERT_NE(pType, nullptr);
  MORPLMType* pSecond = nullptr;
  ASSERT_EQ(Named("Proposed Activities").GetPLMType(pSecond), 0);
  EXPECT_EQ(MORRepository::GetAudit().liveTypeReferences, 2);
  EXPECT_EQ(MORRepository::GetAudit().typeReferencesObtained, 2);
  pType->ReleaseReference();
  pSecond->ReleaseReference();
  pType->ReleaseReference();
  const MORRepository::Audit audit = MORRepository::GetAudit();
  EXPECT_EQ(audit.liveTypeReferences, 0);
  EXPECT_EQ(audit.typeReferenceOverReleases, 1);
  MORRepository::Reset();  // the fixture's balance check starts from a clean audit
}

// A reset frees the type objects that no holder references, so that a process that resets the
// repository again and again (a fuzz campaign) keeps the same memory; an object still
// referenced across a reset stays valid until it is given back, and the reset after that frees
// it.
TEST_F(RepositoryTest, ResetFreesTheTypeObjectsThatNobodyReferences) {
  const size_t perGeneration = MORRepository::TypeObjectCount();  // this fixture's types
  ASSERT_GE(perGeneration, 5u);
  for (int generation = 0; generation < 50; ++generation) {
    MORRepository::Reset();
    MORRepository::DeclareType("Part", false, 0);
    MORRepository::DeclareType("Link", true, 2);
    MORPLMType* pType = nullptr;
    ASSERT_EQ(Named("Realized Activities").GetPLMType(pType), 0);
    ASSERT_NE(pType, nullptr);
    pType->ReleaseReference();
    EXPECT_EQ(MORRepository::TypeObjectCount(), perGeneration) << "generation " << generation;
  }

  MORPLMType* pHeld = nullptr;
  ASSERT_EQ(Named("Proposed Activities").GetPLMType(pHeld), 0);
  ASSERT_NE(pHeld, nullptr);
  MORRepository::Reset();
  EXPECT_EQ(MORRepository::TypeObjectCount(), 3u + 1u) << "the held object stays";
  EXPECT_STREQ(pHeld->GetTypeName(), "");
  PLMDictionaryDefinitions::PLMRelationshipTypeNature nature{};
  EXPECT_NE(pHeld->GetRelationNature(nature), 0) << "a type of an earlier generation";
  pHeld->ReleaseReference();
  const MORRepository::Audit audit = MORRepository::GetAudit();
  EXPECT_EQ(audit.liveTypeReferences, 0);
  EXPECT_EQ(audit.typeReferenceOverReleases, 0);
  MORRepository::Reset();
  EXPECT_EQ(MORRepository::TypeObjectCount(), 3u) << "released since: freed";
}

TEST_F(RepositoryTest, GetRelationNatureWritesTheNatureOnlyOnSuccess) {
  const PLMDictionaryDefinitions::PLMRelationshipTypeNature kUntouched =
      PLMDictionaryDefinitions::NatureConnection;
  const struct {
    const char* name;
    const char* type;
    bool inject;
    long injected;
    long result;
    PLMDictionaryDefinitions::PLMRelationshipTypeNature nature;
  } kCases[] = {
      {"aggregation", "Proposed Activities", false, 0, 0,
       PLMDictionaryDefinitions::NatureAggregation},
      {"declared nature", "Link", false, 0, 0, PLMDictionaryDefinitions::NatureInstance},
      {"entity type", "Part", false, 0, 0, PLMDictionaryDefinitions::NatureUndefined},
      {"negative", "Proposed Activities", true, kFail, kFail, kUntouched},
      {"other negative", "Link", true, -2, -2, kUntouched},
      {"positive", "Proposed Activities", true, 1, 1, kUntouched},
      {"cleared again", "Proposed Activities", false, 0, 0,
       PLMDictionaryDefinitions::NatureAggregation},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int type = MORRepository::FindType(c.type);
    MORRepository::ClearInjectedFailures(type);
    if (c.inject) MORRepository::SetRelationNatureAnswer(type, c.injected);
    MORPLMType* pType = nullptr;
    ASSERT_EQ(Named(c.type).GetPLMType(pType), 0);
    ASSERT_NE(pType, nullptr);
    PLMDictionaryDefinitions::PLMRelationshipTypeNature nature = kUntouched;
    EXPECT_EQ(pType->GetRelationNature(nature), c.result);
    EXPECT_EQ(nature, c.nature);
    pType->ReleaseReference();
  }
}

TEST_F(RepositoryTest, QueryAnswersTheEndsOfARelation) {
  const MORPLMID c = MORRepository::CreateObject(_part);
  const MORPLMID d = MORRepository::CreateObject(_part);
  const MORPLMID foreign(0x5555, 0x6666);
  const struct {
    const char* name;
    bool setAnswer;
    long answer;
    std::vector<MORPLMID> aggregating;
    std::vector<MORPLMID> aggregated;
    long result;
    std::vector<MORPLMID> expectAggregating;
    std::vector<MORPLMID> expectAggregated;
  } kCases[] = {
      {"default answer", false, 0, {}, {}, 0, {_a}, {_b}},
      {"no ends", true, 0, {}, {}, 0, {}, {}},
      {"one end missing", true, 0, {c}, {}, 0, {c}, {}},
      {"two ends each", true, 0, {c, d}, {d, c}, 0, {c, d}, {d, c}},
      {"negative result", true, kFail, {c}, {d}, kFail, {}, {}},
      {"other negative result", true, -7, {c}, {d}, -7, {}, {}},
      {"positive result", true, 1, {c}, {d}, 1, {c}, {d}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    const MORPLMID relation = MORRepository::CreateRelation(_aggregation, _a, _b);
    if (k.setAnswer)
      MORRepository::SetQueryAnswer(relation, k.answer, IdList(k.aggregating),
                                    IdList(k.aggregated));
    MORListValMORPLMID relations = IdList({relation});
    MORListValMORPLMID aggregating;
    MORListValMORPLMID aggregated;
    EXPECT_EQ(
        MORPLMREQueryServices::GetAssociatedObjectsOnRelation(relations, aggregating, aggregated),
        k.result);
    EXPECT_EQ(Ids(aggregating), k.expectAggregating);
    EXPECT_EQ(Ids(aggregated), k.expectAggregated);
  }

  const MORPLMID withForeignEnds = MORRepository::CreateRelation(_aggregation, foreign, _b);
  const struct {
    const char* name;
    MORPLMID relation;
    long result;
    std::vector<MORPLMID> aggregating;
    std::vector<MORPLMID> aggregated;
  } kOthers[] = {
      {"ends that are no objects here", withForeignEnds, 0, {foreign}, {_b}},
      {"entity instead of a relation", _a, kFail, {}, {}},
      {"unknown identifier", MORPLMID(1, 2), kFail, {}, {}},
  };
  for (const auto& k : kOthers) {
    SCOPED_TRACE(k.name);
    MORListValMORPLMID relations = IdList({k.relation});
    MORListValMORPLMID aggregating;
    MORListValMORPLMID aggregated;
    EXPECT_EQ(
        MORPLMREQueryServices::GetAssociatedObjectsOnRelation(relations, aggregating, aggregated),
        k.result);
    EXPECT_EQ(Ids(aggregating), k.aggregating);
    EXPECT_EQ(Ids(aggregated), k.aggregated);
  }
}

// A relation's identifier carries its two ends (MORPlatformState.h). One that carries an end
// past the repository's last object was never handed out and names no relation: the query
// fails on it and appends nothing, whichever end is out of range and by however little.
TEST_F(RepositoryTest, QueryFailsOnAnIdentifierCarryingAnEndPastTheObjects) {
  typedef morplatform::State State;
  const MORPLMID relation = MORRepository::CreateRelation(_aggregation, _a, _b);
  const uint32_t count = static_cast<uint32_t>(MORRepository::ObjectCount());
  const uint32_t last = count - 1;
  // The identifier of `relation`'s own object, carrying the object indices given as its ends.
  const auto carrying = [&relation](uint32_t aggregating, uint32_t aggregated) {
    const uint64_t ends = State::EndsWord(aggregating, aggregated);
    return MORPLMID((ends ^ relation.Low()) * State::kHighFactor, relation.Low());
  };
  ASSERT_EQ(carrying(static_cast<uint32_t>(MORRepository::ObjectIndex(_a)),
                     static_cast<uint32_t>(MORRepository::ObjectIndex(_b))),
            relation);
  const struct {
    const char* name;
    MORPLMID id;
  } kCases[] = {
      {"aggregated end one past the last", carrying(last, count)},
      {"aggregating end one past the last", carrying(count, last)},
      {"both ends one past the last", carrying(count, count)},
      {"aggregated end far past", carrying(last, count + 1000)},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    MORListValMORPLMID relations = IdList({k.id});
    MORListValMORPLMID aggregating;
    MORListValMORPLMID aggregated;
    EXPECT_EQ(
        MORPLMREQueryServices::GetAssociatedObjectsOnRelation(relations, aggregating, aggregated),
        kFail);
    EXPECT_EQ(aggregating.Size(), 0);
    EXPECT_EQ(aggregated.Size(), 0);
    EXPECT_EQ(MORRepository::IsKnown(k.id), 0);
  }
}

// Each service call counts once in its own counter and in no other.
TEST_F(RepositoryTest, AuditCountsEveryServiceCall) {
  typedef long MORRepository::Audit::*Counter;
  const Counter kCounters[] = {
      &MORRepository::Audit::isRelationTypeCalls, &MORRepository::Audit::getPLMTypeCalls,
      &MORRepository::Audit::getRelationNatureCalls, &MORRepository::Audit::queryCalls,
      &MORRepository::Audit::marshallCalls};
  MORPLMType* pType = nullptr;
  ASSERT_EQ(Named("Link").GetPLMType(pType), 0);
  ASSERT_NE(pType, nullptr);
  const struct {
    const char* name;
    Counter counter;
    std::function<void()> call;
  } kCases[] = {
      {"IsRelationType", &MORRepository::Audit::isRelationTypeCalls,
       [&] { MORPLMRECommonServices::IsRelationType(MORPLMTypeH(_relation)); }},
      {"GetPLMType", &MORRepository::Audit::getPLMTypeCalls,
       [&] {
         MORPLMType* p = nullptr;
         Named("No Such Type").GetPLMType(p);
       }},
      {"GetRelationNature", &MORRepository::Audit::getRelationNatureCalls,
       [&] {
         PLMDictionaryDefinitions::PLMRelationshipTypeNature nature =
             PLMDictionaryDefinitions::NatureUndefined;
         pType->GetRelationNature(nature);
       }},
      {"GetAssociatedObjectsOnRelation", &MORRepository::Audit::queryCalls,
       [&] {
         MORListValMORPLMID relations = IdList({_relation});
         MORListValMORPLMID aggregating;
         MORListValMORPLMID aggregated;
         MORPLMREQueryServices::GetAssociatedObjectsOnRelation(relations, aggregating, aggregated);
       }},
      {"MarshallPLMID", &MORRepository::Audit::marshallCalls,
       [&] {
         MarshallOutputs out;
         out.Marshall(_a);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const MORRepository::Audit before = MORRepository::GetAudit();
    c.call();
    const MORRepository::Audit after = MORRepository::GetAudit();
    for (Counter counter : kCounters)
      EXPECT_EQ(after.*counter - before.*counter, counter == c.counter ? 1 : 0);
  }

  // Zeroing the call counts keeps the reference counts; a reset forgets everything.
  MORRepository::ResetCallCounts();
  MORRepository::Audit audit = MORRepository::GetAudit();
  for (Counter counter : kCounters) EXPECT_EQ(audit.*counter, 0);
  EXPECT_EQ(audit.liveTypeReferences, 1);
  pType->ReleaseReference();
  MORPLMRECommonServices::IsRelationType(MORPLMTypeH(_a));
  MORRepository::Reset();
  audit = MORRepository::GetAudit();
  for (Counter counter : kCounters) EXPECT_EQ(audit.*counter, 0);
  EXPECT_EQ(audit.typeReferencesObtained, 0);
}

// Every way through the query counts it once: the ends a relation's identifier carries, an
// answer set for it, an identifier of nothing, several relations at once, lists that hold ends
// already or are the same list.
TEST_F(RepositoryTest, QueryIsCountedOnceOnEveryPath) {
  const MORPLMID answered = MORRepository::CreateRelation(_aggregation, _a, _b);
  MORRepository::SetQueryAnswer(answered, 0, IdList({_b}), IdList({_a}));
  const MORPLMID foreign(0x5555, 0x6666);
  const struct {
    const char* name;
    std::vector<MORPLMID> relations;
    std::vector<MORPLMID> before;  // what the two result lists hold before the call
    bool sameList;                 // both results go to one list
    long result;
    size_t appended;  // identifiers appended to each result list
  } kCases[] = {
      {"carried ends", {_relation}, {}, false, 0, 1},
      {"answer set", {answered}, {}, false, 0, 1},
      {"names nothing", {foreign}, {}, false, kFail, 0},
      {"two relations", {_relation, answered}, {}, false, 0, 2},
      {"full lists", {_relation}, {_a, _b}, false, 0, 1},
      {"one list for both", {_relation}, {}, true, 0, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MORListValMORPLMID relations = IdList(c.relations);
    MORListValMORPLMID first = IdList(c.before);
    MORListValMORPLMID second = IdList(c.before);
    MORListValMORPLMID& aggregated = c.sameList ? first : second;
    const long before = MORRepository::GetAudit().queryCalls;
    EXPECT_EQ(MORPLMREQueryServices::GetAssociatedObjectsOnRelation(relations, first, aggregated),
              c.result);
    EXPECT_EQ(MORRepository::GetAudit().queryCalls - before, 1);
    EXPECT_EQ(static_cast<size_t>(first.Size()), c.before.size() + c.appended);
  }
}

// A name's handle is recorded while handles are recorded, also when the name was looked up
// before and its type is known without a lookup.
TEST_F(RepositoryTest, NamedHandlesOfNamesLookedUpBeforeAreRecordedToo) {
  static const char kName[] = "Realized Activities";
  const int index = Named(kName).GetTypeIndex();
  ASSERT_GE(index, 0);
  MORRepository::RecordNamedHandles(true);
  {
    const MORPLMTypeH again = Named(kName);
    EXPECT_EQ(again.GetTypeIndex(), index);
  }
  EXPECT_EQ(MORRepository::NamedHandleEvents(),
            (std::vector<std::string>{"build Realized Activities", "destroy Realized Activities"}));
  MORRepository::RecordNamedHandles(false);
}

TEST_F(RepositoryTest, NamedHandlesAreRecordedWhileAsked) {
  MORRepository::RecordNamedHandles(true);
  {
    const MORPLMTypeH proposed = Named("Proposed Activities");
    const MORPLMTypeH copy(proposed);
    const MORPLMTypeH fromObject(_relation);
    const MORPLMTypeH unknown = Named("No Such Type");
  }
  EXPECT_EQ(MORRepository::NamedHandleEvents(),
            (std::vector<std::string>{"build Proposed Activities", "build No Such Type",
                                      "destroy No Such Type", "destroy Proposed Activities"}));
  MORRepository::RecordNamedHandles(false);
  EXPECT_TRUE(MORRepository::NamedHandleEvents().empty());
  { const MORPLMTypeH realized = Named("Realized Activities"); }
  EXPECT_TRUE(MORRepository::NamedHandleEvents().empty());
}

// ---------------------------------------------------------------------------------------------
// Strings

TEST(StringTest, AppendBuildsTheTextAndAssignmentReplacesIt) {
  const std::string longText(300, 'x');
  for (const std::string& literal :
       {std::string(""), std::string("MORPLMREOrdering::In"), longText}) {
    MORUnicodeString line("");
    line.Append(MORUnicodeString(literal.c_str()));
    EXPECT_EQ(std::string(static_cast<const char*>(line)), literal);
    line.Append(MORUnicodeString(" tail"));
    EXPECT_EQ(std::string(static_cast<const char*>(line)), literal + " tail");
    line.Append(line);
    EXPECT_EQ(std::string(static_cast<const char*>(line)), literal + " tail" + literal + " tail");
  }
  MORUnicodeString text(longText.c_str());
  MORDbBinary binary(0);
  binary.SetValue(kBytes, sizeof kBytes);
  text = binary.GetHexaValue();
  EXPECT_STREQ(static_cast<const char*>(text), kHex);
}

// Binary values of every length, inline or not: zero-filled on construction, replaced by
// SetValue, copied and assigned.
TEST(BinaryTest, ValuesOfAnyLengthAreReplacedCopiedAndAssigned) {
  for (short length : {0, 1, 16, 32, 33, 100}) {
    SCOPED_TRACE(length);
    const MORDbBinary zeros(length);
    EXPECT_EQ(std::string(static_cast<const char*>(zeros.GetHexaValue())),
              std::string(2 * static_cast<size_t>(length), '0'));
    std::vector<unsigned char> bytes(static_cast<size_t>(length) + 3);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 1);
    for (unsigned int size : {3u, static_cast<unsigned int>(bytes.size()), 0u}) {
      MORDbBinary value(length);
      value.SetValue(bytes.data(), size);
      ASSERT_EQ(value.GetLength(), size);
      EXPECT_EQ(std::vector<unsigned char>(value.GetData(), value.GetData() + size),
                std::vector<unsigned char>(bytes.begin(), bytes.begin() + size));
      const MORDbBinary copy(value);
      MORDbBinary assigned(static_cast<short>(length / 2));
      assigned = value;
      EXPECT_EQ(std::string(static_cast<const char*>(copy.GetHexaValue())),
                std::string(static_cast<const char*>(value.GetHexaValue())));
      EXPECT_EQ(std::string(static_cast<const char*>(assigned.GetHexaValue())),
                std::string(static_cast<const char*>(value.GetHexaValue())));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Trace channels

// Lines received by the sink, per channel; and a clean trace state around each test.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* value = std::getenv("MOR_TRACE");
    _hadEnvironment = value != nullptr;
    if (_hadEnvironment) _environment = value;
    unsetenv("MOR_TRACE");
    MORTraceControl::ResetToEnvironment();
    MORTraceControl::SetSink(&TraceTest::Collect, this);
  }
  void TearDown() override {
    MORTraceControl::SetSink(nullptr, nullptr);
    if (_hadEnvironment) {
      setenv("MOR_TRACE", _environment.c_str(), 1);
    } else {
      unsetenv("MOR_TRACE");
    }
    MORTraceControl::ResetToEnvironment();
  }
  static void Collect(const char* channel, const char* line, void* context) {
    static_cast<TraceTest*>(context)->_lines[channel].push_back(line);
  }
  std::vector<std::string> Lines(const char* channel) { return _lines[channel]; }
  // Writes one line on each channel and tells which were heard.
  std::vector<bool> Heard(const std::vector<MORTrace*>& channels) {
    _lines.clear();
    std::vector<bool> heard;
    for (MORTrace* pChannel : channels) {
      pChannel->TraPutLN("probe");
      heard.push_back(!_lines[pChannel->GetName()].empty());
      EXPECT_EQ(pChannel->IsActive() != 0, heard.back()) << pChannel->GetName();
    }
    return heard;
  }

  std::map<std::string, std::vector<std::string>> _lines;
  bool _hadEnvironment = false;
  std::string _environment;
};

TEST_F(TraceTest, ChannelIsSilentUntilSwitchedOn) {
  MORTrace channel("PlatformTraceA", "Traces of a test", MORTraMode_Standard, "STDERR", 64);
  EXPECT_EQ(channel.IsActive(), 0);
  channel.TraPutLN("unheard");
  channel.TraPutXLN("unheard #", 1);
  EXPECT_TRUE(Lines("PlatformTraceA").empty());

  MORTraceControl::Enable("PlatformTraceA", true);
  channel.TraPutLN("first line");
  channel.TraPutLN(" begins with a space");
  channel.TraPutLN("");
  EXPECT_EQ(Lines("PlatformTraceA"),
            (std::vector<std::string>{"first line", " begins with a space", ""}));

  MORTraceControl::Enable("PlatformTraceA", false);
  channel.TraPutLN("unheard again");
  EXPECT_EQ(Lines("PlatformTraceA").size(), 3u);
}

TEST_F(TraceTest, NumberFollowsTheTextImmediatelyInDecimal) {
  MORTrace channel("PlatformTraceA", "Traces of a test", MORTraMode_Standard, "STDERR", 64);
  MORTraceControl::Enable("PlatformTraceA", true);
  const struct {
    const char* text;
    int number;
    std::string line;
  } kCases[] = {
      {mortest::line::kProcessing, 1, std::string(mortest::line::kProcessing) + "1"},
      {"n=", 1234567, "n=1234567"},
      {"", 0, "0"},
      {"minus ", -42, "minus -42"},
      {"min", INT_MIN, "min-2147483648"},
  };
  std::vector<std::string> expected;
  for (const auto& c : kCases) {
    channel.TraPutXLN(c.text, c.number);
    expected.push_back(c.line);
  }
  EXPECT_EQ(Lines("PlatformTraceA"), expected);
}

TEST_F(TraceTest, WithoutASinkLinesGoToTheOutput) {
  MORTraceControl::SetSink(nullptr, nullptr);
  MORTrace channel("PlatformTraceA", "Traces of a test", MORTraMode_Standard, "STDERR", 64);
  MORTraceControl::Enable("PlatformTraceA", true);
  ::testing::internal::CaptureStderr();
  channel.TraPutLN("to standard error");
  channel.TraPutXLN("relation #", 7);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to standard error\nrelation #7\n");
}

TEST_F(TraceTest, AllSwitchesEveryChannelPresentAndFuture) {
  MORTrace a("PlatformTraceA", "", MORTraMode_Standard, "STDERR", 64);
  MORTrace b("PlatformTraceB", "", MORTraMode_Standard, "STDERR", 64);
  MORTraceControl::Enable("PlatformTraceA", true);
  EXPECT_EQ(Heard({&a, &b}), (std::vector<bool>{true, false}));

  MORTraceControl::Enable("all", true);
  MORTrace later("PlatformTraceC", "", MORTraMode_Standard, "STDERR", 64);
  EXPECT_EQ(Heard({&a, &b, &later}), (std::vector<bool>{true, true, true}));

  MORTraceControl::Enable("PlatformTraceB", false);
  EXPECT_EQ(Heard({&a, &b, &later}), (std::vector<bool>{true, false, true}));

  MORTraceControl::Enable("all", false);
  EXPECT_EQ(Heard({&a, &b, &later}), (std::vector<bool>{false, false, false}));
}

TEST_F(TraceTest, EnvironmentVariableNamesTheChannelsOn) {
  MORTrace a("PlatformTraceA", "", MORTraMode_Standard, "STDERR", 64);
  MORTrace b("PlatformTraceB", "", MORTraMode_Standard, "STDERR", 64);
  MORTrace c("PlatformTraceC", "", MORTraMode_Standard, "STDERR", 64);
  const struct {
    const char* value;  // null: unset
    std::vector<bool> on;
  } kCases[] = {
      {"PlatformTraceA", {true, false, false}},
      {"PlatformTraceA,PlatformTraceC", {true, false, true}},
      {",PlatformTraceB,,", {false, true, false}},
      {"all", {true, true, true}},
      {"", {false, false, false}},
      {"platformtracea", {false, false, false}},
      {nullptr, {false, false, false}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.value != nullptr ? k.value : "(unset)");
    MORTraceControl::Enable("PlatformTraceB", true);  // overridden by the environment
    if (k.value != nullptr) {
      setenv("MOR_TRACE", k.value, 1);
    } else {
      unsetenv("MOR_TRACE");
    }
    MORTraceControl::ResetToEnvironment();
    EXPECT_EQ(Heard({&a, &b, &c}), k.on);
  }
}

TEST_F(TraceTest, ConstructionAndDestructionAreRecorded) {
  const size_t before = MORTraceControl::ChannelEvents().size();
  {
    MORTrace channel("PlatformTraceEvents", "Recorded channel", MORTraMode_Timestamped, "STDOUT",
                     2048);
    const std::vector<MORTraceControl::ChannelEvent> events = MORTraceControl::ChannelEvents();
    ASSERT_EQ(events.size(), before + 1);
    const MORTraceControl::ChannelEvent& event = events.back();
    EXPECT_TRUE(event.constructed);
    EXPECT_EQ(event.name, "PlatformTraceEvents");
    EXPECT_EQ(event.description, "Recorded channel");
    EXPECT_EQ(event.mode, 1);
    EXPECT_EQ(event.output, "STDOUT");
    EXPECT_EQ(event.size, 2048);
  }
  const std::vector<MORTraceControl::ChannelEvent> events = MORTraceControl::ChannelEvents();
  ASSERT_EQ(events.size(), before + 2);
  EXPECT_FALSE(events.back().constructed);
  EXPECT_EQ(events.back().name, "PlatformTraceEvents");
}

}  // namespace
