// The checks of structure file statements, and their errors.

#include "input/StructureBuilder.h"

#include <algorithm>
#include <utility>

#include "util/Text.h"

namespace plmorder {

namespace {

// Checks tokenized statements one at a time and enters what they say in a Structure. Record picks
// the handler by the first token; type lines fill the type table, while rel and order lines pass
// their names through Use, which gives a name its index and holds it to one role. RecordInWindows
// does the same from the raw text of a line, without keeping all tokens of a long order line at
// once. The first fault ends a statement with an Error, and names or inputs entered before it stay
// in the structure.
Error Bad(std::string message) { return Error(ErrorKind::kInput, std::move(message)); }

std::string DescribeType(bool isRelation, int nature) {
  return isRelation ? "relation " + std::to_string(nature) : std::string("entity");
}

}  // namespace

// The aggregation types go in before any statement is read, so rel lines can use them undeclared
// and a type line naming one meets the check for known names.
StructureBuilder::StructureBuilder(Structure& structure) : _s(structure) {
  for (const char* name : kAggregationTypeNames) AddType(AggregationType(name));
}

// Needs at least one token, since the keyword is read unchecked; RecordInWindows returns early for
// a line without tokens. The line number is kept for Use and the messages.
Error StructureBuilder::Record(const Statement& tokens, uint32_t line) {
  _line = line;
  const std::string_view keyword = tokens[0];
  if (keyword == "type") return Type(tokens, line);
  if (keyword == "rel") return Rel(tokens);
  if (keyword == "order") return Order(tokens);
  return UnknownStatement(keyword);
}

Error StructureBuilder::UnknownStatement(std::string_view keyword) {
  return Bad("unknown statement " + Quoted(keyword) + ": expected type, rel or order");
}

Error StructureBuilder::RelTokenCount(size_t names) {
  return Bad("rel needs 4 names, rel ID TYPE AGGREGATING AGGREGATED, and has " +
             std::to_string(names));
}

Error StructureBuilder::UnknownType(std::string_view name) {
  return Bad("unknown type " + Quoted(name) +
             " (declare it with a type line before its first use)");
}

Error StructureBuilder::OrderNeedsEntity() {
  return Bad("order needs at least one entity: order ID ...");
}

Error StructureBuilder::EmptyName() { return Bad("empty name"); }

// `tag` and `earlier` are each a type index or kEntityTag. Two different type indices mean one
// relation ID under two types; otherwise one use is as an entity and the other as a relation.
Error StructureBuilder::Conflict(std::string_view name, uint32_t tag, uint32_t earlier,
                                 uint32_t earlierLine) const {
  const bool asRelation = tag != kEntityTag;
  const std::string where = " on line " + std::to_string(earlierLine);
  if (asRelation && earlier != kEntityTag)
    return Bad("relation " + Quoted(name) + " has type " + Quoted(_s.types[tag].name) +
               " here but type " + Quoted(_s.types[earlier].name) + where);
  return Bad(Quoted(name) + " is used as " + (asRelation ? "a relation" : "an entity") +
             " here but as " + (asRelation ? "an entity" : "a relation") + where);
}

// An index found in `_typeNames` is used directly in `types`, so both must grow together: call
// this with a new name, as a known one would lengthen `types` alone.
void StructureBuilder::AddType(const TypeInfo& type) {
  bool added = false;
  _typeNames.Intern(type.name, added);
  _s.types.push_back(type);
}

Error StructureBuilder::Type(const Statement& tokens, uint32_t line) {
  _line = line;
  if (tokens.size() < 3) {
    return Bad("type needs a name and a kind: type NAME relation NATURE, or type NAME entity");
  }
  const std::string_view name = tokens[1];
  const std::string_view kind = tokens[2];
  TypeInfo type;
  type.name = std::string(name);
  type.line = _line;
  if (kind == "relation") {
    if (tokens.size() != 4) {
      return Bad(tokens.size() < 4 ? "a relation type needs a nature: type NAME relation NATURE"
                                   : "too many tokens: type NAME relation NATURE");
    }
    const Parsed parsed = ParseInt(tokens[3], type.nature);
    if (parsed != Parsed::kOk) {
      return Bad("the nature " + Quoted(tokens[3]) + " of type " + Quoted(name) +
                 (parsed == Parsed::kNotInteger
                      ? " is not an integer"
                      : " is out of range: a nature is from -2147483648 to 2147483647"));
    }
    type.isRelation = true;
  } else if (kind == "entity") {
    if (tokens.size() != 3) {
      return Bad("too many tokens: type NAME entity takes nothing after entity");
    }
  } else {
    return Bad("unknown kind " + Quoted(kind) + " of type " + Quoted(name) +
               ": expected relation or entity");
  }
  // Tested after the kind and nature, so a line that is wrong in both ways is told about those
  // first.
  if (name.empty()) {
    return Bad("empty type name");
  }
  const uint32_t known = _typeNames.Find(name);
  if (known == NameTable::kNone) {
    AddType(type);
    return Error();
  }
  const TypeInfo& earlier = _s.types[known];
  // Declaring a type again in the same way is accepted and keeps the first declaration's line. An
  // entity type's nature stays 0, so two entity declarations compare equal. An aggregation type
  // may be declared as relation 4, but not as relation 3.
  if (earlier.isRelation == type.isRelation && earlier.nature == type.nature) return Error();
  const std::string wanted = DescribeType(type.isRelation, type.nature);
  if (earlier.aggregation)
    return Bad(Quoted(name) + " is an aggregation type, a relation type of nature 4; it cannot " +
               "be declared as " + wanted);
  return Bad("type " + Quoted(name) + " was declared on line " + std::to_string(earlier.line) +
             " as " + DescribeType(earlier.isRelation, earlier.nature) +
             "; it cannot be declared again as " + wanted);
}

// Returns the name's index, or kNone with the reason in `_useError`, which the caller moves out.
// The token's hash must already be set, as it is passed on to the name table.
uint32_t StructureBuilder::Use(const Token& token, uint32_t type) {
  const std::string_view name = token.text;
  if (name.empty()) {
    _useError = EmptyName();
    return NameTable::kNone;
  }
  const bool asRelation = type != kEntityTag;
  bool added = false;
  NameTable::Entry& entry = _s.names.Intern(name, token.hash, added);
  if (added) {
    entry.tag = type;
    _s.kinds.push_back(asRelation ? NameKind::kRelation : NameKind::kEntity);
    _s.firstLine.push_back(_line);
    // The rel line is stored after its names are accepted, so the present count is the index it
    // will get: with 5 lines stored, a new relation ID is given 5.
    _s.firstRelationLine.push_back(asRelation ? static_cast<uint32_t>(_s.relations.size())
                                              : NameTable::kNone);
    if (asRelation) {
      ++_s.relationCount;
    } else {
      ++_s.entityCount;
    }
    return entry.index;
  }
  // An entity used again matches, and so does a relation ID repeated under the same type, whatever
  // its ends.
  if (entry.tag == type) return entry.index;
  _useError = Conflict(name, type, entry.tag, _s.firstLine[entry.index]);
  return NameTable::kNone;
}

// Tries a small ring of recently found types by comparing names before asking the table. Types are
// appended and not moved, so a remembered index stays right; a newly looked-up type replaces the
// oldest entry.
uint32_t StructureBuilder::FindType(std::string_view name, RecentTypes& recent) const {
  for (const uint32_t type : recent.types)
    if (type != NameTable::kNone && _s.types[type].name == name) return type;
  const uint32_t type = _typeNames.Find(name);
  if (type != NameTable::kNone) {
    recent.types[recent.next] = type;
    recent.next = (recent.next + 1) % RecentTypes::kCount;
  }
  return type;
}

Error StructureBuilder::Rel(const Statement& tokens) {
  if (tokens.size() != 5) {
    return RelTokenCount(tokens.size() - 1);
  }
  // The type comes first because its index is the tag under which the relation ID is entered.
  const uint32_t type = FindType(tokens[2], _recentTypes);
  if (type == NameTable::kNone) {
    return UnknownType(tokens[2]);
  }
  const uint32_t relation = Use(tokens.pTokens[1], type);
  if (relation == NameTable::kNone) return std::move(_useError);
  // The ends share the namespace of the relation ID: in `rel x T x y` the first x is entered as a
  // relation, so its use as an end is a conflict.
  const uint32_t aggregating = Use(tokens.pTokens[3], kEntityTag);
  if (aggregating == NameTable::kNone) return std::move(_useError);
  const uint32_t aggregated = Use(tokens.pTokens[4], kEntityTag);
  if (aggregated == NameTable::kNone) return std::move(_useError);
  // These four arrays run in parallel, one entry per rel line, so nothing is added until all three
  // names have passed.
  _s.relations.push_back(RelationLine{aggregating, aggregated});
  _s.relationOfLine.push_back(relation);
  _s.relationType.push_back(type);
  _s.relationFileLine.push_back(_line);
  return Error();
}

Error StructureBuilder::Order(const Statement& tokens) {
  if (tokens.size() < 2) {
    return OrderNeedsEntity();
  }
  ReserveInputs(tokens.size() - 1);
  for (size_t i = 1; i < tokens.size(); ++i) {
    const uint32_t entity = Use(tokens.pTokens[i], kEntityTag);
    if (entity == NameTable::kNone) return std::move(_useError);
    _s.inputs.push_back(entity);
  }
  return Error();
}

// Many short order lines grow the list by doubling instead of copying it for each line; a large
// addition gets just its room. With size and capacity 100, one more reserves 200, while 150 more
// reserves 250.
void StructureBuilder::ReserveInputs(size_t more) {
  std::vector<uint32_t>& inputs = _s.inputs;
  if (inputs.capacity() - inputs.size() >= more) return;
  inputs.reserve(more > inputs.size() ? inputs.size() + more
                                      : std::max(inputs.size() + more, 2 * inputs.capacity()));
}

Error StructureBuilder::RecordInWindows(std::string_view line, uint32_t number) {
  constexpr size_t kWindowTokens = 2048;
  // A window's quoted tokens take no more bytes than the window spans in the line.
  const size_t scratchBytes =
      std::min(line.size(), NameTable::kMaxNameBytes + 1 + (size_t{1} << 18));
  // The whole line is tokenized first, for its verdict: a bad token anywhere in it is what is
  // told, as when the line is tokenized at once. The first window, which names the statement,
  // is kept apart.
  std::vector<Token> first;
  // Tokens of `first` may point into `_firstScratch`, so later windows write to `_scratch`
  // instead. Both are sized before any token refers to them, since resizing could move the bytes.
  _firstScratch.resize(scratchBytes);
  _scratch.resize(scratchBytes);
  char* pOut = &_firstScratch[0];
  size_t i = 0;
  bool more = false;
  Error bad =
      TokenizeSome(line, i, kWindowTokens, first, pOut, _firstScratch.data() + scratchBytes, more);
  if (bad.Failed()) return bad;
  // A line of one window is recorded as a whole; its names need their hashes.
  for (Token& token : first) token.hash = _s.names.Hash(token.text);
  if (!more) return first.empty() ? Error() : Record(Statement{first.data(), first.size()}, number);
  size_t count = first.size();
  while (more) {
    _window.clear();
    // Each window overwrites the scratch of the one before; this pass keeps nothing of them but
    // the count.
    pOut = &_scratch[0];
    bad = TokenizeSome(line, i, kWindowTokens, _window, pOut, _scratch.data() + scratchBytes, more);
    if (bad.Failed()) return bad;
    count += _window.size();
  }
  // More tokens than one window: only an order line can be good.
  _line = number;
  // The count covers all windows, less the keyword: 3000 tokens are told as 2999 names.
  if (first[0].text == "rel") return RelTokenCount(count - 1);
  // A type line or an unknown statement is as bad with its first window as with all tokens.
  if (first[0].text != "order") return Record(Statement{first.data(), first.size()}, number);
  ReserveInputs(count - 1);
  // The second pass starts over from the beginning of the line, first window included. Its errors
  // need no check, as the same windows have just been tokenized without one.
  i = 0;
  size_t skip = 1;  // the keyword
  do {
    _window.clear();
    pOut = &_scratch[0];
    TokenizeSome(line, i, kWindowTokens, _window, pOut, _scratch.data() + scratchBytes, more);
    for (size_t k = skip; k < _window.size(); ++k) {
      Token& token = _window[k];
      token.hash = _s.names.Hash(token.text);
      const uint32_t entity = Use(token, kEntityTag);
      if (entity == NameTable::kNone) return std::move(_useError);
      _s.inputs.push_back(entity);
    }
    // Only the first window starts with the keyword; in later ones token 0 is already a name.
    skip = 0;
  } while (more);
  return Error();
}

}  // namespace plmorder
