// ComputeMigrationOrdering: the ends of relation i come from position i of the caller's
// aggregating and aggregated lists instead of the query service; classification, linking and
// the insertion passes are those of ComputeOrdering, and the component's nodes are shared by
// both computations.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "MOROrderingTestHelpers.h"
#include "MORPLMREOrderingTestAccess.h"
#include "MORRepository.h"
#include "MORTestSupport.h"

namespace {

typedef MORPLMREOrderingTestAccess Access;

namespace line = mortest::line;
using mortest::Hex;

// The three lines written for every relation at position `i`.
std::vector<std::string> Processing(int i, const MORPLMID& relation) {
  return {line::Processing(i), line::kPhysicalId, Hex(relation)};
}

// The lines of an aggregation relation at position `i` whose ends are `a` and `b`.
std::vector<std::string> Aggregation(int i, const MORPLMID& relation, const MORPLMID& a,
                                     const MORPLMID& b) {
  std::vector<std::string> lines = Processing(i, relation);
  lines.insert(lines.end(),
               {line::kAggregation, line::kAggregating, Hex(a), line::kAggregated, Hex(b)});
  return lines;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const std::vector<std::string>& part : parts)
    lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

std::vector<std::string> Repeat(const std::string& line, int times) {
  return std::vector<std::string>(static_cast<size_t>(times), line);
}

MORListValMORPLMID Prefix(const MORListValMORPLMID& list, int size) {
  MORListValMORPLMID prefix;
  for (int i = 1; i <= size; ++i) prefix.Append(list[i]);
  return prefix;
}

class MigrationOrderingTest : public ::testing::Test {
 protected:
  void TearDown() override { ExpectReferencesBalanced(); }

  // Every type object reference handed out since the repository's reset was given back once.
  static void ExpectReferencesBalanced() {
    const MORRepository::Audit audit = MORRepository::GetAudit();
    EXPECT_EQ(audit.liveTypeReferences, 0);
    EXPECT_EQ(audit.typeReferenceOverReleases, 0);
  }

  // A fresh repository and a fresh component, for the next case of a table.
  void Restart() {
    ExpectReferencesBalanced();
    _component.reset();
    _structure = std::make_unique<mortest::Structure>();
    _component = std::make_unique<mortest::Component>();
  }
  mortest::Structure& S() { return *_structure; }
  mortest::Component& C() { return *_component; }

  // A relation object of type `typeName`. The repository knows no ends for it.
  MORPLMID RelationOf(const std::string& name, const char* typeName = "Proposed Activities") {
    MORPLMID id = MORRepository::CreateObject(MORRepository::FindType(typeName));
    MORRepository::SetName(id, name);
    return id;
  }
  MORPLMID Id(const std::string& name) { return S().Entity(name); }
  MORListValMORPLMID Ids(const std::vector<std::string>& names) {
    MORListValMORPLMID list;
    for (const std::string& name : names) list.Append(Id(name));
    return list;
  }

  // Runs the migration ordering on copies of the lists, with the trace cleared first, and
  // checks what holds on every path: the entry line first and the exit line last, each once,
  // the four lists unchanged and no query made.
  int Migrate(const MORListValMORPLMID& relations, const MORListValMORPLMID& inputs,
              const MORListValMORPLMID& aggregating, const MORListValMORPLMID& aggregated) {
    MORListValMORPLMID r = relations, i = inputs, a = aggregating, b = aggregated;
    const long queriesBefore = MORRepository::GetAudit().queryCalls;
    _trace.Clear();
    const int result = C()->ComputeMigrationOrdering(r, i, a, b);
    _lines = _trace.Lines();
    EXPECT_EQ(MORRepository::GetAudit().queryCalls, queriesBefore);
    EXPECT_FALSE(_lines.empty());
    if (!_lines.empty()) {
      EXPECT_EQ(_lines.front(), line::kMigrationIn);
      EXPECT_EQ(_lines.back(), line::kMigrationOut);
    }
    EXPECT_EQ(Count(line::kMigrationIn), 1);
    EXPECT_EQ(Count(line::kMigrationOut), 1);
    EXPECT_EQ(mortest::Names(r), mortest::Names(relations));
    EXPECT_EQ(mortest::Names(i), mortest::Names(inputs));
    EXPECT_EQ(mortest::Names(a), mortest::Names(aggregating));
    EXPECT_EQ(mortest::Names(b), mortest::Names(aggregated));
    return result;
  }

  int Order(const MORListValMORPLMID& relations, const MORListValMORPLMID& inputs) {
    MORListValMORPLMID r = relations, i = inputs;
    _trace.Clear();
    return C()->ComputeOrdering(r, i);
  }

  int NodeCount() { return Access::NodeCount(*C()); }
  bool HasNode(const std::string& name) { return Access::FindNode(*C(), Id(name)) != nullptr; }

  // The names of the entities in the prerequisites (or post-requisites) of `name`'s node.
  std::vector<std::string> Pre(const std::string& name) { return Requisites(name, true); }
  std::vector<std::string> Post(const std::string& name) { return Requisites(name, false); }

  // How many lines of the last migration ordering equal `line`, or begin with `prefix`.
  int Count(const std::string& line) const {
    return static_cast<int>(std::count(_lines.begin(), _lines.end(), line));
  }
  int LinesStartingWith(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : _lines) n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  std::unique_ptr<mortest::Structure> _structure = std::make_unique<mortest::Structure>();
  std::unique_ptr<mortest::Component> _component = std::make_unique<mortest::Component>();
  mortest::TraceCapture _trace;
  std::vector<std::string> _lines;  // the trace of the last migration ordering

 private:
  std::vector<std::string> Requisites(const std::string& name, bool pre) {
    MORPLMREStructureRelationShip* pNode = Access::FindNode(*C(), Id(name));
    if (pNode == nullptr) return {"<no node>"};
    MORListPtrMORPLMREStructureRelationShip list(0);
    if (pre)
      pNode->GetPreRequisites(list);
    else
      pNode->GetPostRequisites(list);
    std::vector<std::string> names;
    for (int k = 1; k <= list.Size(); ++k) {
      MORPLMID id;
      if (list[k] == nullptr) {
        names.push_back("<null>");
        continue;
      }
      list[k]->GetInputPLMID(id);
      names.push_back(MORRepository::GetName(id));
    }
    return names;
  }
};

TEST_F(MigrationOrderingTest, TraceOfOneAggregationRelation) {
  const MORPLMID r = RelationOf("r");
  EXPECT_EQ(Migrate(mortest::List({r}), Ids({"a", "b"}), Ids({"a"}), Ids({"b"})), MORPLMRE_S_OK);
  EXPECT_EQ(_lines, Join({{line::kMigrationIn},
                          Aggregation(1, r, Id("a"), Id("b")),
                          Repeat(line::kInsert, 2),
                          {line::kMigrationOut}}));
  EXPECT_EQ(C().Order(), (std::vector<std::string>{"a", "b"}));
}

// The entry and exit lines frame every result (checked by Migrate on each call).
TEST_F(MigrationOrderingTest, EntryAndExitLinesOnEveryPath) {
  struct Case {
    const char* description;
    int relations;  // aggregation relations r1, r2, ...
    std::vector<std::string> inputs;
    std::vector<std::string> aggregating;
    std::vector<std::string> aggregated;
    int result;
  };
  const Case cases[] = {
      {"everything ordered", 1, {"a", "b"}, {"a"}, {"b"}, MORPLMRE_S_OK},
      // Inputs and end lists are not read: an entity without a node does no harm.
      {"no relation", 0, {"x"}, {}, {}, MORPLMRE_S_FALSE},
      {"aggregated entity alone in the input", 1, {"b"}, {"a"}, {"b"}, MORPLMRE_E_FAIL},
      {"input entity without a node", 1, {"x", "a"}, {"a"}, {"b"}, MORPLMRE_E_FAIL},
      {"end lists shorter than the relations", 2, {"a", "b"}, {"a"}, {"b"}, MORPLMRE_E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Restart();
    MORListValMORPLMID relations;
    for (int i = 1; i <= c.relations; ++i) relations.Append(RelationOf("r" + std::to_string(i)));
    EXPECT_EQ(Migrate(relations, Ids(c.inputs), Ids(c.aggregating), Ids(c.aggregated)), c.result);
  }
}

TEST_F(MigrationOrderingTest, EmptyRelationsOrderNothing) {
  const MORListValMORPLMID none;
  EXPECT_EQ(Migrate(none, Ids({"x", "y"}), none, none), MORPLMRE_S_FALSE);
  EXPECT_EQ(_lines, (std::vector<std::string>{line::kMigrationIn, line::kNoComposition,
                                              line::kMigrationOut}));
  EXPECT_TRUE(C().Order().empty());
  EXPECT_EQ(NodeCount(), 0);
}

// One relation at position 1 with ends a and b; what its type gives decides the rest.
TEST_F(MigrationOrderingTest, ClassificationOutcomes) {
  enum Injection { kNone, kPLMTypeAnswer, kNatureAnswer };
  struct Case {
    const char* description;
    const char* typeName;
    bool redeclare;  // declare or redefine `typeName` as a relation type of `nature`
    int nature;
    Injection injection;
    long injectedResult;
    bool handOverObject;
    bool aggregation;
    bool errorLine;
    long referencesObtained;
  };
  const long fail = MORPLMRE_E_FAIL;
  const Case cases[] = {
      {"entity type", "Part", false, 0, kNone, 0, false, false, false, 0},
      {"GetPLMType fails, object handed over", "Proposed Activities", false, 0, kPLMTypeAnswer,
       fail, true, false, false, 1},
      {"GetPLMType fails, no object", "Proposed Activities", false, 0, kPLMTypeAnswer, fail, false,
       false, false, 0},
      {"GetPLMType succeeds without object", "Proposed Activities", false, 0, kPLMTypeAnswer, 0,
       false, false, false, 0},
      {"GetPLMType positive with object", "Proposed Activities", false, 0, kPLMTypeAnswer, 1, true,
       true, false, 1},
      {"GetRelationNature fails", "Proposed Activities", false, 0, kNatureAnswer, fail, false,
       false, false, 1},
      {"GetRelationNature positive", "Proposed Activities", false, 0, kNatureAnswer, 1, false,
       false, false, 1},
      {"nature 3", "Composition", true, 3, kNone, 0, false, false, true, 1},
      {"nature 0", "Plain link", true, 0, kNone, 0, false, false, true, 1},
      {"aggregation name of nature 3", "Realized Activities", true, 3, kNone, 0, false, false, true,
       1},
      {"nature 4, another name", "Other Aggregation", true, 4, kNone, 0, false, false, false, 1},
      {"Proposed Activities", "Proposed Activities", false, 0, kNone, 0, false, true, false, 1},
      {"Realized Activities", "Realized Activities", false, 0, kNone, 0, false, true, false, 1},
      {"ParameterAggregation", "ParameterAggregation", false, 0, kNone, 0, false, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Restart();
    if (c.redeclare) MORRepository::DeclareType(c.typeName, true, c.nature);
    const int type = MORRepository::FindType(c.typeName);
    if (c.injection == kPLMTypeAnswer)
      MORRepository::SetGetPLMTypeAnswer(type, c.injectedResult, c.handOverObject);
    if (c.injection == kNatureAnswer)
      MORRepository::SetRelationNatureAnswer(type, c.injectedResult);
    const MORPLMID r = RelationOf("r", c.typeName);
    const MORPLMID a = Id("a");
    const MORPLMID b = Id("b");

    const int result =
        Migrate(mortest::List({r}), mortest::List({a, b}), mortest::List({a}), mortest::List({b}));
    if (c.aggregation) {
      EXPECT_EQ(result, MORPLMRE_S_OK);
      EXPECT_EQ(_lines, Join({{line::kMigrationIn},
                              Aggregation(1, r, a, b),
                              Repeat(line::kInsert, 2),
                              {line::kMigrationOut}}));
      EXPECT_EQ(C().Order(), (std::vector<std::string>{"a", "b"}));
      EXPECT_EQ(NodeCount(), 2);
    } else {
      EXPECT_EQ(result, MORPLMRE_S_FALSE);
      std::vector<std::string> expected = Join({{line::kMigrationIn}, Processing(1, r)});
      if (c.errorLine) expected.push_back(line::kNotAggregation);
      expected.insert(expected.end(), {line::kNoComposition, line::kMigrationOut});
      EXPECT_EQ(_lines, expected);
      EXPECT_TRUE(C().Order().empty());
      EXPECT_EQ(NodeCount(), 0);
    }
    const MORRepository::Audit audit = MORRepository::GetAudit();
    EXPECT_EQ(audit.typeReferencesObtained, c.referencesObtained);
  }
}

// The repository knows r as x aggregating y; the lists say a aggregates b, and only they count.
TEST_F(MigrationOrderingTest, EndsComeFromTheListsNeverFromTheQueryService) {
  const MORPLMID r = S().Relation("r", "x", "y");
  const MORPLMID r2 = S().Relation("r2", "y", "x", "Realized Activities");
  EXPECT_EQ(Migrate(mortest::List({r, r2}), Ids({"b", "a", "c"}), Ids({"a", "b"}), Ids({"b", "c"})),
            MORPLMRE_S_OK);
  EXPECT_EQ(MORRepository::GetAudit().queryCalls, 0);
  EXPECT_EQ(C().Order(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(NodeCount(), 3);
  EXPECT_FALSE(HasNode("x"));
  EXPECT_FALSE(HasNode("y"));
}

TEST_F(MigrationOrderingTest, EntriesAfterTheLastRelationAreIgnored) {
  const MORPLMID r = RelationOf("r");
  EXPECT_EQ(
      Migrate(mortest::List({r}), Ids({"b", "a"}), Ids({"a", "c", "e"}), Ids({"b", "d", "f"})),
      MORPLMRE_S_OK);
  EXPECT_EQ(LinesStartingWith(line::kProcessing), 1);
  EXPECT_EQ(C().Order(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(NodeCount(), 2);
  EXPECT_EQ(Post("a"), (std::vector<std::string>{"b"}));
}

// Relations 1 and 3 are no aggregation relations: their entries x, y, z, w are never read,
// and relation 4, of another nature, lies beyond the end of both lists without harm.
TEST_F(MigrationOrderingTest, EntriesAtNonAggregationPositionsAreIgnored) {
  const MORPLMID entity = RelationOf("n1", "Part");
  const MORPLMID r = RelationOf("r");
  MORRepository::DeclareType("Composition", true, 3);
  const MORPLMID other = RelationOf("n3", "Composition");
  const MORPLMID beyond = RelationOf("n4", "Composition");
  EXPECT_EQ(Migrate(mortest::List({entity, r, other, beyond}), Ids({"b", "a"}),
                    Ids({"x", "a", "y"}), Ids({"z", "b", "w"})),
            MORPLMRE_S_OK);
  EXPECT_EQ(C().Order(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(NodeCount(), 2);
  for (const char* unread : {"x", "y", "z", "w"}) EXPECT_FALSE(HasNode(unread)) << unread;
  EXPECT_EQ(Count(line::kNotAggregation), 2);
  EXPECT_EQ(LinesStartingWith(line::kNoEnds), 0);
  EXPECT_EQ(Count(line::kAggregating), 1);
}

TEST_F(MigrationOrderingTest, SameRelationAtTwoPositionsLinksBothPairs) {
  const MORPLMID r = RelationOf("r");
  EXPECT_EQ(
      Migrate(mortest::List({r, r}), Ids({"b", "d", "a", "c"}), Ids({"a", "c"}), Ids({"b", "d"})),
      MORPLMRE_S_OK);
  const std::vector<std::string> building =
      Join({Aggregation(1, r, Id("a"), Id("b")), Aggregation(2, r, Id("c"), Id("d"))});
  ASSERT_GE(_lines.size(), building.size() + 1);
  EXPECT_EQ(std::vector<std::string>(_lines.begin() + 1, _lines.begin() + 1 + building.size()),
            building);
  EXPECT_EQ(Post("a"), (std::vector<std::string>{"b"}));
  EXPECT_EQ(Pre("b"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(Post("c"), (std::vector<std::string>{"d"}));
  EXPECT_EQ(Pre("d"), (std::vector<std::string>{"c"}));
  EXPECT_EQ(C().Order(), (std::vector<std::string>{"a", "c", "b", "d"}));
}

TEST_F(MigrationOrderingTest, SelfAggregationIsNeverOrdered) {
  const MORPLMID r = RelationOf("r");
  EXPECT_EQ(Migrate(mortest::List({r}), Ids({"a"}), Ids({"a"}), Ids({"a"})), MORPLMRE_E_FAIL);
  EXPECT_EQ(_lines, Join({{line::kMigrationIn},
                          Aggregation(1, r, Id("a"), Id("a")),
                          {line::kInsert, line::kSize, line::kMigrationOut}}));
  EXPECT_TRUE(C().Order().empty());
  EXPECT_EQ(NodeCount(), 1);
  EXPECT_EQ(Pre("a"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(Post("a"), (std::vector<std::string>{"a"}));
}

// Input [B, A] on a fresh component; which list holds which entity decides the order.
TEST_F(MigrationOrderingTest, AggregatingEntityComesFirst) {
  struct Case {
    const char* aggregating;
    const char* aggregated;
    std::vector<std::string> order;
  };
  const Case cases[] = {{"A", "B", {"A", "B"}}, {"B", "A", {"B", "A"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.aggregating) + " aggregates " + c.aggregated);
    Restart();
    const MORPLMID r = RelationOf("r");
    EXPECT_EQ(
        Migrate(mortest::List({r}), Ids({"B", "A"}), Ids({c.aggregating}), Ids({c.aggregated})),
        MORPLMRE_S_OK);
    EXPECT_EQ(C().Order(), c.order);
    EXPECT_EQ(Count(line::kSize), 0);
    EXPECT_EQ(Count(line::kNotEveryInput), 0);
  }
}

// The first computation orders a before b, the second adds b before c, one kind after the
// other: the second finds the nodes of a and b with their links and added flags. Each also
// meets a relation of another nature, which only the migration ordering reports.
TEST_F(MigrationOrderingTest, BothComputationsShareNodesAndFlags) {
  for (const bool migrationFirst : {true, false}) {
    SCOPED_TRACE(migrationFirst ? "migration, then ordering" : "ordering, then migration");
    Restart();
    MORRepository::DeclareType("Composition", true, 3);
    const auto link = [&](bool migration, const char* from, const char* to,
                          const std::vector<std::string>& inputs) {
      const std::string name = std::string(from) + to;
      if (migration) {
        const int result =
            Migrate(mortest::List({RelationOf(name), RelationOf("other", "Composition")}),
                    Ids(inputs), Ids({from, "x"}), Ids({to, "y"}));
        EXPECT_EQ(Count(line::kNotAggregation), 1);
        return result;
      }
      const long queriesBefore = MORRepository::GetAudit().queryCalls;
      const int result = Order(mortest::List({S().Relation(name, from, to),
                                              S().Relation("other", "x", "y", "Composition")}),
                               Ids(inputs));
      EXPECT_EQ(MORRepository::GetAudit().queryCalls, queriesBefore + 1);
      EXPECT_EQ(_trace.Count(line::kNotAggregation), 0);
      return result;
    };
    EXPECT_EQ(link(migrationFirst, "a", "b", {"b", "a"}), MORPLMRE_S_OK);
    EXPECT_EQ(C().Order(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(link(!migrationFirst, "b", "c", {"c", "a", "b"}), MORPLMRE_S_OK);
    EXPECT_EQ(C().Order(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(NodeCount(), 3);
    EXPECT_EQ(Pre("b"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Post("b"), (std::vector<std::string>{"c"}));
    EXPECT_EQ(Pre("c"), (std::vector<std::string>{"b"}));
  }
}

// Relations r1 (a to b) and r2 (c to d); the end lists are cut to the given lengths. A
// relation without ends is announced and set aside, the passes run over the rest, and the
// computation fails whatever they gave.
TEST_F(MigrationOrderingTest, EndListsShorterThanTheRelations) {
  struct Case {
    const char* description;
    int aggregatingSize;
    int aggregatedSize;
    std::vector<int> missing;  // positions announced without ends
    std::vector<std::string> inputs;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"aggregating list ends first", 1, 2, {2}, {"b", "a"}, {"a", "b"}},
      {"aggregated list ends first", 2, 1, {2}, {"b", "a"}, {"a", "b"}},
      {"both lists end before relation 2", 1, 1, {2}, {"b", "a"}, {"a", "b"}},
      {"both lists empty", 0, 0, {1, 2}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Restart();
    const MORPLMID relations[] = {RelationOf("r1"), RelationOf("r2")};
    const MORListValMORPLMID aggregating = Ids({"a", "c"});
    const MORListValMORPLMID aggregated = Ids({"b", "d"});

    EXPECT_EQ(Migrate(mortest::List({relations[0], relations[1]}), Ids(c.inputs),
                      Prefix(aggregating, c.aggregatingSize), Prefix(aggregated, c.aggregatedSize)),
              MORPLMRE_E_FAIL);
    for (int position : c.missing) {
      SCOPED_TRACE(position);
      const std::vector<std::string> announced =
          Join({Processing(position, relations[position - 1]),
                {line::kAggregation, line::NoEnds(position)}});
      const std::string first = announced.front();
      auto it = std::find(_lines.begin(), _lines.end(), first);
      ASSERT_LE(announced.size(), static_cast<size_t>(_lines.end() - it));
      EXPECT_EQ(std::vector<std::string>(it, it + announced.size()), announced);
    }
    EXPECT_EQ(LinesStartingWith(line::kNoEnds), static_cast<int>(c.missing.size()));
    EXPECT_EQ(Count(line::kAggregating), 2 - static_cast<int>(c.missing.size()));
    // The aggregation-found flag is set: the passes ran, and they found nothing wrong.
    EXPECT_EQ(Count(line::kNoComposition), 0);
    EXPECT_EQ(Count(line::kSize), 0);
    EXPECT_EQ(Count(line::kNotEveryInput), 0);
    EXPECT_EQ(C().Order(), c.order);
    EXPECT_EQ(NodeCount(), 2 * (2 - static_cast<int>(c.missing.size())));
    EXPECT_FALSE(HasNode("c"));
    EXPECT_FALSE(HasNode("d"));
  }
}

// After a relation without ends the loop goes on: a relation of another nature, an entity
// and a further aggregation relation without ends are handled as usual.
TEST_F(MigrationOrderingTest, RelationsAfterOneWithoutEndsAreProcessed) {
  MORRepository::DeclareType("Composition", true, 3);
  const MORPLMID r1 = RelationOf("r1");
  const MORPLMID r2 = RelationOf("r2", "ParameterAggregation");
  const MORPLMID r3 = RelationOf("r3", "Composition");
  const MORPLMID r4 = RelationOf("r4", "Part");
  const MORPLMID r5 = RelationOf("r5", "Realized Activities");
  EXPECT_EQ(Migrate(mortest::List({r1, r2, r3, r4, r5}), Ids({"b", "a"}), Ids({"a"}), Ids({"b"})),
            MORPLMRE_E_FAIL);
  EXPECT_EQ(_lines, Join({{line::kMigrationIn},
                          Aggregation(1, r1, Id("a"), Id("b")),
                          Processing(2, r2),
                          {line::kAggregation, line::NoEnds(2)},
                          Processing(3, r3),
                          {line::kNotAggregation},
                          Processing(4, r4),
                          Processing(5, r5),
                          {line::kAggregation, line::NoEnds(5)},
                          Repeat(line::kInsert, 3),
                          {line::kMigrationOut}}));
  EXPECT_EQ(C().Order(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(NodeCount(), 2);
}

// The counts agree, yet an input entity is not in the ordered list: a post-requisite outside
// the input, or an entry left by an earlier computation, stands in for it.
TEST_F(MigrationOrderingTest, EqualCountsWithAnInputLeftOutFail) {
  struct Case {
    const char* description;
    bool earlierComputation;  // a first call orders a and b before the one checked
    std::vector<std::string> inputs;
    int result;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"post-requisite outside the input", false, {"a", "d"}, MORPLMRE_E_FAIL, {"a", "b"}},
      {"entries of an earlier computation", true, {"d", "a"}, MORPLMRE_E_FAIL, {"a", "b"}},
      {"every input ordered", false, {"d", "c"}, MORPLMRE_S_OK, {"c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Restart();
    const MORPLMID ab = RelationOf("ab");
    const MORPLMID cd = RelationOf("cd");
    MORListValMORPLMID relations = mortest::List({ab, cd});
    MORListValMORPLMID aggregating = Ids({"a", "c"});
    MORListValMORPLMID aggregated = Ids({"b", "d"});
    if (c.earlierComputation) {
      ASSERT_EQ(Migrate(mortest::List({ab}), Ids({"a", "b"}), Ids({"a"}), Ids({"b"})),
                MORPLMRE_S_OK);
      relations = mortest::List({cd});
      aggregating = Ids({"c"});
      aggregated = Ids({"d"});
    }
    EXPECT_EQ(Migrate(relations, Ids(c.inputs), aggregating, aggregated), c.result);
    EXPECT_EQ(C().Order(), c.order);
    EXPECT_EQ(Count(line::kSize), 0);
    EXPECT_EQ(Count(line::kNotEveryInput), c.result < 0 ? 1 : 0);
    if (c.result < 0) {
      // The check's line is the computation's last before the exit line.
      ASSERT_GE(_lines.size(), 2u);
      EXPECT_EQ(_lines[_lines.size() - 2], line::kNotEveryInput);
    }
  }
}

}  // namespace
