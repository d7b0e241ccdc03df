// Internal state of the platform stand-in's repository: the type dictionary, the objects and
// their relation ends, injected failures and the audit. Not installed; only the platform's own
// sources include it.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "MORDictionaryServices.h"
#include "MORIdentification.h"
#include "MORRepository.h"

namespace morplatform {

class TypeObject;

struct TypeRecord {
  std::string name;
  bool isRelation = false;
  int nature = 0;
  long plmTypeResult = 0;
  bool handOverObject = true;
  long natureResult = 0;
  TypeObject* pObject = nullptr;  // owned by State::typeObjects
};

// The dictionary's object for one type. Handed out with one reference per GetPLMType.
class TypeObject final : public MORPLMType {
 public:
  TypeObject(int typeIndex, unsigned int generation)
      : _typeIndex(typeIndex), _generation(generation) {}
  const char* GetTypeName() const override;
  unsigned long AddReference() override;
  unsigned long ReleaseReference() override;
  long GetRelationNature(PLMDictionaryDefinitions::PLMRelationshipTypeNature& nature) override;
  // References handed out and not given back.
  unsigned long References() const { return _references; }
  // The same count, for the inline GetPLMType (MORPLMTypesView).
  unsigned long* ReferenceCount() { return &_references; }

 private:
  int _typeIndex;
  unsigned int _generation;
  unsigned long _references = 0;
};

// One object of the repository, as a word: its type index plus one (0: no known type) and
// where its relation ends come from. The ends of a relation made from two objects of this
// repository are not stored here but carried in the relation's own identifier (see
// State::Encode).
struct ObjectRecord {
  static constexpr uint32_t kHasEnds = MORPLMObjectsView::kHasEnds;      // its identifier carries
                                                                         // its two ends
  static constexpr uint32_t kHasAnswer = MORPLMObjectsView::kHasAnswer;  // answers holds its
                                                                         // query answer
  static constexpr uint32_t kTypeMask = kHasAnswer - 1;
  uint32_t word;

  int Type() const { return static_cast<int>(word & kTypeMask) - 1; }
};

// The records of every object, by object index. A record takes one byte (the two flags and a
// type index plus one below 64) as long as every record stored fits one, so that a repository
// of relations costs a byte a relation; the first record that does not fit widens them all to
// four bytes. What a record says is the same either way.
class ObjectTable {
 public:
  size_t size() const { return static_cast<size_t>(_view.count); }
  // What the platform's inline fast paths read of the table; it follows every change.
  const MORPLMObjectsView& View() const { return _view; }
  void SetGeneration(unsigned int generation) { _view.generation = generation; }
  ObjectRecord operator[](size_t index) const {
    return ObjectRecord{_wide ? _words[index] : Widen(_bytes[index])};
  }
  // Adds a record after the others. An allocation that fails leaves the table as it was.
  void Append(ObjectRecord record) {
    if (!_wide && Fits(record.word)) {
      _bytes.push_back(Narrow(record.word));
    } else {
      AppendWide(record.word);
    }
    ++_view.count;
    Sync();
  }
  // Adds `flag` (one of ObjectRecord's) to the record at `index`.
  void AddFlag(size_t index, uint32_t flag) {
    if (_wide) {
      _words[index] |= flag;
    } else {
      _bytes[index] = static_cast<uint8_t>(_bytes[index] | Narrow(flag));
    }
  }
  // Room for `count` records in all, at the present width.
  void Reserve(size_t count) {
    if (_wide) {
      _words.reserve(count);
    } else {
      _bytes.reserve(count);
    }
    Sync();
  }
  // Forgets every record and gives the storage back; records are one byte again.
  void Clear() {
    std::vector<uint8_t>().swap(_bytes);
    std::vector<uint32_t>().swap(_words);
    _wide = false;
    _view.count = 0;
    Sync();
  }

 private:
  static constexpr uint32_t kNarrowTypes = 0x3F;  // the type index plus one in a byte
  static bool Fits(uint32_t word) { return (word & ObjectRecord::kTypeMask) <= kNarrowTypes; }
  static uint8_t Narrow(uint32_t word) {
    return static_cast<uint8_t>((word >> 24 & 0xC0) | (word & kNarrowTypes));
  }
  static uint32_t Widen(uint8_t byte) {
    return static_cast<uint32_t>(byte & 0xC0) << 24 | (byte & kNarrowTypes);
  }
  [[gnu::noinline]] void AppendWide(uint32_t word) {
    if (!_wide) {
      std::vector<uint32_t> words;
      words.reserve(_bytes.size() + 1);
      for (uint8_t byte : _bytes) words.push_back(Widen(byte));
      words.push_back(word);
      _words.swap(words);
      std::vector<uint8_t>().swap(_bytes);
      _wide = true;
      return;
    }
    _words.push_back(word);
  }

  // The view's storage pointers, after any change of the vectors.
  void Sync() {
    _view.narrow = _wide ? nullptr : _bytes.data();
    _view.wide = _wide ? _words.data() : nullptr;
  }

  bool _wide = false;
  MORPLMObjectsView _view;       // the record count, the storage and the generation
  std::vector<uint8_t> _bytes;   // while narrow
  std::vector<uint32_t> _words;  // once wide
};
static_assert(ObjectRecord::kHasEnds >> 24 == 0x80 && ObjectRecord::kHasAnswer >> 24 == 0x40,
              "the flags are the top two bits of a record, in a word and in a byte");

struct Answer {
  long result = 0;
  std::vector<MORPLMID> aggregating;
  std::vector<MORPLMID> aggregated;
};

struct State {
  unsigned int generation = 0;
  int typeCount = 0;  // types.size(), for the services' checks of a handle's type index
  std::vector<TypeRecord> types;
  std::map<std::string, int, std::less<>> typeByName;
  ObjectTable objects;
  std::unordered_map<uint32_t, std::string> names;
  std::unordered_map<uint32_t, Answer> answers;
  // The type objects of the present generation, and those of earlier ones that a holder still
  // references: a reset frees every object without references, and keeps the others until a
  // later reset finds them released.
  std::vector<std::unique_ptr<TypeObject>> typeObjects;
  MORRepository::Audit audit;
  bool recordHandles = false;
  std::vector<std::string> handleEvents;

  // The last type names looked up (MORIdentification.h); usable only while handles are not
  // recorded.
  MORPLMTypeNameCache nameCache;
  int FindTypeIndex(const char* name) {
    int index;
    return nameCache.Find(name, index) ? index : FindTypeIndexAndCache(name);
  }
  int FindTypeIndexAndCache(const char* name);
  // Handles built from a name are recorded while `on`; the cache is not used then.
  void RecordHandles(bool on) {
    recordHandles = on;
    nameCache.usable = !on;
  }
  void ClearNameCache();

  // The one state of the process, made on first use and never freed. Every service call asks
  // for it, so the common path is one load and a well-predicted test, without the guard of a
  // function-local static.
  static State& Get() {
    State* pState = pInstance;
    if (pState == nullptr) pState = Create();
    return *pState;
  }
  // The state if it was made already, else null; for fast paths that leave its making to
  // their general path.
  static State* Existing() { return pInstance; }
  // The state, for callers that hold what only the state hands out (a type object, a handle of
  // a type): it exists then.
  static State& Made() { return *pInstance; }
  void Reset();
  void FreeUnreferencedTypeObjects();
  int Declare(const char* name, bool isRelation, int nature);

  // Identifiers. The first word, a = (index + 1) | generation << 32, tells the object and the
  // repository generation it belongs to; the second, b, is 0, or for a relation made from two
  // objects (aggregating + 1) | (aggregated + 1) << 32. The identifier is
  //   low = a * kLowFactor,  high = (b ^ low) * kHighFactor,
  // two multiplications by odd constants, so that identifiers look random to a hash and decode
  // with two multiplications by the inverse constants. Every identifier ever handed out is
  // distinct and never null, and one of an earlier generation decodes to a generation that is
  // not the present one: it names nothing, exactly.
  static constexpr uint64_t kLowFactor = MORPLMObjectsView::kLowFactor;
  static constexpr uint64_t kLowInverse = MORPLMObjectsView::kLowInverse;
  static constexpr uint64_t kHighFactor = MORPLMObjectsView::kHighFactor;
  static constexpr uint64_t kHighInverse = MORPLMObjectsView::kHighInverse;
  static_assert(kLowFactor * kLowInverse == 1 && kHighFactor * kHighInverse == 1,
                "the inverse factors undo the factors");

  MORPLMID Encode(uint32_t index, uint64_t ends) const {
    const uint64_t low =
        ((static_cast<uint64_t>(index) + 1) | uint64_t{generation} << 32) * kLowFactor;
    return MORPLMID((ends ^ low) * kHighFactor, low);
  }
  MORPLMID IdentifierOf(uint32_t index) const { return Encode(index, 0); }
  static uint64_t EndsWord(uint32_t aggregating, uint32_t aggregated) {
    return (static_cast<uint64_t>(aggregating) + 1) | (static_cast<uint64_t>(aggregated) + 1) << 32;
  }
  static uint32_t AggregatingOf(uint64_t ends) { return static_cast<uint32_t>(ends) - 1; }
  static uint32_t AggregatedOf(uint64_t ends) { return static_cast<uint32_t>(ends >> 32) - 1; }

  // The object index of `id`, or -1 when it names no object of this repository; `ends`
  // receives its second word.
  long Decode(const MORPLMID& id, uint64_t& ends) const {
    const uint64_t a = id.Low() * kLowInverse;
    const uint64_t index = (a & 0xFFFFFFFFu) - 1;
    if ((a >> 32) != generation || index >= objects.size()) return -1;
    ends = (id.High() * kHighInverse) ^ id.Low();
    const bool hasEnds = (objects[static_cast<size_t>(index)].word & ObjectRecord::kHasEnds) != 0;
    if (hasEnds != (ends != 0)) return -1;
    if (hasEnds && (AggregatingOf(ends) >= objects.size() || AggregatedOf(ends) >= objects.size()))
      return -1;
    return static_cast<long>(index);
  }
  // Whether `id` names a relation of this repository whose identifier carries its two ends and
  // whose query has no answer of its own; if so, `ends` receives them.
  bool CarriesOwnEnds(const MORPLMID& id, uint64_t& ends) const {
    unsigned long long word = 0;
    if (!objects.View().CarriesOwnEnds(id, word)) return false;
    ends = word;
    return true;
  }
  // The type index of the object `id` names, or -1 when it names none or its type is unknown.
  int TypeOf(const MORPLMID& id) const { return objects.View().TypeOf(id); }
  long IndexOf(const MORPLMID& id) const {
    uint64_t ends;
    return Decode(id, ends);
  }

 private:
  static State* pInstance;
  static State* Create();
};

}  // namespace morplatform
