// Graph building as ComputeOrdering runs it: the lines written per relation, the classification
// of every kind of relation (with the dictionary's and the query service's failures), the
// aggregation-found flag, the nodes and links it leaves in the component, the named type
// handles it builds, and the type-object references it gives back.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "MOROrderingTestHelpers.h"
#include "MORPLMREOrderingTestAccess.h"
#include "MORTestSupport.h"

namespace {

namespace line = mortest::line;
using mortest::Hex;
using mortest::Node;
using mortest::Nodes;
typedef MORPLMREOrderingTestAccess Access;

// The fixture gives each test its own structure, component and trace, so nodes and links carry
// over only between Compute calls made within one test.
class GraphBuilding : public ::testing::Test {
 protected:
  // Runs while the component member is still alive, so the type references must already be
  // balanced when ComputeOrdering has returned. They cannot be left for the component's
  // destruction to give back.
  void TearDown() override { EXPECT_TRUE(mortest::TypeReferencesBalanced()); }

  // With inputs left out, the component gets an empty input list, which suits tests that look only
  // at the graph and not at the nodes flagged as added.
  int Compute(MORListValMORPLMID relations, MORListValMORPLMID inputs = MORListValMORPLMID()) {
    return component->ComputeOrdering(relations, inputs);
  }
  // Gives null when the component holds no node for that entity. Tests rely on this to show that a
  // rejected relation left nothing behind.
  Node* NodeOf(const std::string& name) { return Access::FindNode(*component, s.Entity(name)); }
  int NodeCount() { return Access::NodeCount(*component); }

  // The three lines every relation gets, for the relation at `position`.
  static std::vector<std::string> RelationLines(int position, const MORPLMID& relation) {
    return {line::Processing(position), line::kPhysicalId, Hex(relation)};
  }
  // These four lines are expected only when both ends were obtained, and they follow the
  // aggregation line of the same relation.
  static void AppendEndLines(std::vector<std::string>& lines, const MORPLMID& aggregating,
                             const MORPLMID& aggregated) {
    lines.insert(lines.end(),
                 {line::kAggregating, Hex(aggregating), line::kAggregated, Hex(aggregated)});
  }

  // Members are built in this order and destroyed in reverse, so the trace goes first and the
  // structure outlives the component.
  mortest::Structure s;
  mortest::Component component;
  mortest::TraceCapture trace;
};

// One relation from "a" to "b" of some kind, with what graph building makes of it.
struct RelationKind {
  // Becomes the suffix of the test name, so it must be unique in the table and a valid test name:
  // letters and digits, no spaces.
  const char* label;
  // A plain function pointer, so the lambdas cannot capture. It is called inside the test body,
  // which means the prepared answers are installed for that test and not while the table is being
  // initialized.
  MORPLMID (*make)(mortest::Structure&);
  // Also decides the result, MORPLMRE_S_OK or MORPLMRE_S_FALSE, and whether the relation's ends
  // are queried at all.
  bool aggregation;  // passes the classification: the flag is set
  // Implies aggregation. The reverse does not hold: a relation can set the flag and still add no
  // node when its query gives unusable ends.
  bool linked;       // its ends were obtained: nodes a and b are linked
  // Counts type objects handed over, even those that came with a failing result, because such an
  // object still has to be given back.
  long referencesObtained;
  // Handles built and destroyed while names are compared, in order. Empty when classification
  // stops before the name comparison.
  std::vector<std::string> handleEvents;
};
// GoogleTest finds this by argument lookup and prints the label in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const RelationKind& c, std::ostream* os) { *os << c.label; }

constexpr long kFail = static_cast<long>(MORPLMRE_E_FAIL);

int TypeOf(const char* name) { return MORRepository::FindType(name); }

// Names are tried one at a time and the first match ends the search, so a Proposed Activities
// relation builds a single handle. The later lists show two handles for the second name and three
// for the third.
const std::vector<std::string> kProposedOnly = {"build Proposed Activities",
                                                "destroy Proposed Activities"};
const std::vector<std::string> kUpToRealized = {
    "build Proposed Activities", "build Realized Activities", "destroy Realized Activities",
    "destroy Proposed Activities"};
// Reached by a match on the last name and also by no match at all. The handles stay alive until
// the comparison ends, then go in reverse order of building.
const std::vector<std::string> kAllThree = {
    "build Proposed Activities",    "build Realized Activities",   "build ParameterAggregation",
    "destroy ParameterAggregation", "destroy Realized Activities", "destroy Proposed Activities"};

// The rows copy the event lists above during initialization, so those vectors must stay defined
// before this table. Rows run from the earliest rejection to the latest: type object, nature,
// name, then the ends.
const RelationKind kRelationKinds[] = {
    {"EntityType",
     [](mortest::Structure& s) { return s.Relation("r", "a", "b", "Part"); },
     false,
     false,
     0,
     {}},
    {"UnknownIdentifier",
     [](mortest::Structure&) { return MORPLMID(0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL); },
     false,
     false,
     0,
     {}},
    {"GetPLMTypeFailsHandingOverAnObject",
     [](mortest::Structure& s) {
       // The last argument hands over an object despite the failure. The relation must be
       // rejected, yet one reference is obtained and has to be given back.
       MORRepository::SetGetPLMTypeAnswer(TypeOf("Proposed Activities"), kFail, true);
       return s.Relation("r", "a", "b");
     },
     false,
     false,
     1,
     {}},
    {"GetPLMTypeFailsWithoutObject",
     [](mortest::Structure& s) {
       MORRepository::SetGetPLMTypeAnswer(TypeOf("Proposed Activities"), kFail, false);
       return s.Relation("r", "a", "b");
     },
     false,
     false,
     0,
     {}},
    {"GetPLMTypeSucceedsWithoutObject",
     [](mortest::Structure& s) {
       // A success code alone is not enough: without an object the nature cannot be asked, so the
       // relation is set aside with no reference to give back.
       MORRepository::SetGetPLMTypeAnswer(TypeOf("Proposed Activities"), 0, false);
       return s.Relation("r", "a", "b");
     },
     false,
     false,
     0,
     {}},
    {"GetPLMTypePositiveResult",
     [](mortest::Structure& s) {
       // The type call is judged by sign, so 1 counts as success. The nature call below is
       // stricter: there a result of 1 rejects the relation.
       MORRepository::SetGetPLMTypeAnswer(TypeOf("Proposed Activities"), 1, true);
       return s.Relation("r", "a", "b");
     },
     true, true, 1, kProposedOnly},
    {"GetRelationNatureFails",
     [](mortest::Structure& s) {
       MORRepository::SetRelationNatureAnswer(TypeOf("Proposed Activities"), kFail);
       return s.Relation("r", "a", "b");
     },
     false,
     false,
     1,
     {}},
    {"GetRelationNaturePositiveResult",
     [](mortest::Structure& s) {
       MORRepository::SetRelationNatureAnswer(TypeOf("Proposed Activities"), 1);
       return s.Relation("r", "a", "b");
     },
     false,
     false,
     1,
     {}},
    {"NatureOtherThanFour",
     [](mortest::Structure& s) {
       s.Type("Reference", true, 2);
       return s.Relation("r", "a", "b", "Reference");
     },
     false,
     false,
     1,
     {}},
    {"NatureFourWithAnotherName",
     [](mortest::Structure& s) {
       // Nature 4 is needed but not sufficient. This type gets as far as the name comparison,
       // matches none of the three names, and so leaves the full set of handle events without
       // setting the flag.
       s.Type("Other Aggregation", true, 4);
       return s.Relation("r", "a", "b", "Other Aggregation");
     },
     false, false, 1, kAllThree},
    {"ProposedActivities", [](mortest::Structure& s) { return s.Relation("r", "a", "b"); }, true,
     true, 1, kProposedOnly},
    {"RealizedActivities",
     [](mortest::Structure& s) { return s.Relation("r", "a", "b", "Realized Activities"); }, true,
     true, 1, kUpToRealized},
    {"ParameterAggregation",
     [](mortest::Structure& s) { return s.Relation("r", "a", "b", "ParameterAggregation"); }, true,
     true, 1, kAllThree},
    {"QueryFails",
     [](mortest::Structure& s) {
       MORPLMID r = s.Relation("r", "a", "b");
       // The answer is keyed by the relation, so it is set after the relation exists. Usable ends
       // come with the failure, which shows they are ignored; the flag stays set because it is
       // decided before the query.
       MORRepository::SetQueryAnswer(r, kFail, s.Entities({"a"}), s.Entities({"b"}));
       return r;
     },
     true, false, 1, kProposedOnly},
    {"QueryPositiveResult",
     [](mortest::Structure& s) {
       MORPLMID r = s.Relation("r", "a", "b");
       MORRepository::SetQueryAnswer(r, 1, s.Entities({"a"}), s.Entities({"b"}));
       return r;
     },
     true, true, 1, kProposedOnly},
    {"QueryGivesNoEnds",
     [](mortest::Structure& s) {
       MORPLMID r = s.Relation("r", "a", "b");
       MORRepository::SetQueryAnswer(r, 0, s.Entities({}), s.Entities({}));
       return r;
     },
     true, false, 1, kProposedOnly},
    {"QueryGivesNoAggregatedEnd",
     [](mortest::Structure& s) {
       MORPLMID r = s.Relation("r", "a", "b");
       MORRepository::SetQueryAnswer(r, 0, s.Entities({"a"}), s.Entities({}));
       return r;
     },
     true, false, 1, kProposedOnly},
    {"QueryGivesTwoAggregatingEnds",
     [](mortest::Structure& s) {
       MORPLMID r = s.Relation("r", "a", "b");
       // Exactly one end per side is required. With two, the relation is not linked to the first
       // one; no node is made for a, b or c.
       MORRepository::SetQueryAnswer(r, 0, s.Entities({"a", "c"}), s.Entities({"b"}));
       return r;
     },
     true, false, 1, kProposedOnly},
    {"QueryGivesTwoAggregatedEnds",
     [](mortest::Structure& s) {
       MORPLMID r = s.Relation("r", "a", "b");
       MORRepository::SetQueryAnswer(r, 0, s.Entities({"a"}), s.Entities({"b", "c"}));
       return r;
     },
     true, false, 1, kProposedOnly},
};

class RelationKinds : public GraphBuilding, public ::testing::WithParamInterface<RelationKind> {};

// Runs once per table row and checks the whole trace, the result, the graph, the call counts and
// the handle events together. The inherited TearDown adds the reference balance.
TEST_P(RelationKinds, LinesFlagGraphHandlesAndReferences) {
  const RelationKind& kind = GetParam();
  const MORPLMID relation = kind.make(s);
  MORRepository::RecordNamedHandles(true);
  // Recording and resetting come after the relation is made, so calls spent on building the
  // structure do not count towards the expected numbers.
  MORRepository::ResetCallCounts();

  const int result = Compute(mortest::List({relation}));

  std::vector<std::string> expected = {line::kComputeIn};
  const std::vector<std::string> relationLines = RelationLines(1, relation);
  expected.insert(expected.end(), relationLines.begin(), relationLines.end());
  // An aggregation without usable ends gets this line alone: neither the end lines nor the
  // no-composition line follow.
  if (kind.aggregation) expected.push_back(line::kAggregation);
  if (kind.linked) AppendEndLines(expected, s.Entity("a"), s.Entity("b"));
  if (!kind.aggregation) expected.push_back(line::kNoComposition);
  expected.push_back(line::kComputeOut);
  EXPECT_EQ(trace.Lines(), expected);
  EXPECT_EQ(result, kind.aggregation ? MORPLMRE_S_OK : MORPLMRE_S_FALSE);

  if (kind.linked) {
    ASSERT_EQ(NodeCount(), 2);
    Node* pA = NodeOf("a");
    Node* pB = NodeOf("b");
    ASSERT_NE(pA, nullptr);
    ASSERT_NE(pB, nullptr);
    // The aggregating end comes first: a holds b as post-requisite and b holds a as prerequisite.
    // The opposite lists are checked to be empty, so a swapped or doubled link fails.
    EXPECT_EQ(mortest::PostRequisitesOf(*pA), Nodes{pB});
    EXPECT_EQ(mortest::PreRequisitesOf(*pB), Nodes{pA});
    EXPECT_EQ(mortest::PreRequisitesOf(*pA), Nodes{});
    EXPECT_EQ(mortest::PostRequisitesOf(*pB), Nodes{});
    EXPECT_EQ(mortest::InputPLMIDOf(*pA), s.Entity("a"));
    EXPECT_EQ(mortest::InputPLMIDOf(*pB), s.Entity("b"));
  } else {
    // Zero rather than one: a node must not be created for one end while the other is missing or
    // ambiguous.
    EXPECT_EQ(NodeCount(), 0);
  }

  const MORRepository::Audit audit = MORRepository::GetAudit();
  EXPECT_EQ(audit.typeReferencesObtained, kind.referencesObtained);
  EXPECT_EQ(audit.queryCalls, kind.aggregation ? 1 : 0);
  EXPECT_EQ(MORRepository::NamedHandleEvents(), kind.handleEvents);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RelationKinds, ::testing::ValuesIn(kRelationKinds),
                         [](const ::testing::TestParamInfo<RelationKind>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(GraphBuilding, EmptyRelationListWritesNoRelationLineAndCreatesNoNode) {
  // The inputs are not empty here, which shows that input entities alone create no node; nodes
  // come from linked relations.
  EXPECT_EQ(Compute(MORListValMORPLMID(), s.Entities({"a", "b"})), MORPLMRE_S_FALSE);
  EXPECT_EQ(trace.Lines(),
            (std::vector<std::string>{line::kComputeIn, line::kNoComposition, line::kComputeOut}));
  EXPECT_EQ(NodeCount(), 0);
  EXPECT_EQ(MORRepository::GetAudit().marshallCalls, 0);
}

// The number is the 1-based position of every relation, those set aside included, and the
// flag set by one relation stays set through the relations after it.
TEST_F(GraphBuilding, RelationNumberIsThePositionAndTheFlagIsNeverClearedAgain) {
  s.Type("Reference", true, 2);
  const MORPLMID notARelationType = s.Relation("r1", "p", "q", "Part");
  const MORPLMID aggregation = s.Relation("r2", "a", "b");
  const MORPLMID queryFails = s.Relation("r3", "c", "d");
  // Placed after a successful aggregation, this relation sets the flag again but adds neither
  // nodes nor end lines.
  MORRepository::SetQueryAnswer(queryFails, kFail, s.Entities({"c"}), s.Entities({"d"}));
  const MORPLMID otherNature = s.Relation("r4", "e", "f", "Reference");

  EXPECT_EQ(Compute(mortest::List({notARelationType, aggregation, queryFails, otherNature})),
            MORPLMRE_S_OK);

  std::vector<std::string> expected = {line::kComputeIn};
  auto add = [&expected](const std::vector<std::string>& lines) {
    expected.insert(expected.end(), lines.begin(), lines.end());
  };
  add(RelationLines(1, notARelationType));
  add(RelationLines(2, aggregation));
  expected.push_back(line::kAggregation);
  AppendEndLines(expected, s.Entity("a"), s.Entity("b"));
  add(RelationLines(3, queryFails));
  expected.push_back(line::kAggregation);
  add(RelationLines(4, otherNature));
  // No no-composition line is expected before this one, although the last relation was rejected:
  // relation 2 had already set the flag.
  expected.push_back(line::kComputeOut);
  EXPECT_EQ(trace.Lines(), expected);
  EXPECT_EQ(NodeCount(), 2);
  EXPECT_EQ(NodeOf("c"), nullptr);
  EXPECT_EQ(NodeOf("e"), nullptr);
}

TEST_F(GraphBuilding, PhysicalIdentifierTextIsTheThirtyTwoHexDigitsOfTheIdentifier) {
  // Unnamed objects: the repository's readable name of each is then its hexadecimal text.
  const int part = MORRepository::FindType("Part");
  const MORPLMID a = MORRepository::CreateObject(part);
  const MORPLMID b = MORRepository::CreateObject(part);
  const MORPLMID r = MORRepository::CreateRelation(TypeOf("Proposed Activities"), a, b);

  EXPECT_EQ(Compute(mortest::List({r})), MORPLMRE_S_OK);

  const std::vector<std::string>& lines = trace.Lines();
  // One linked relation gives ten lines: entry, three relation lines, aggregation, two label and
  // value pairs, exit. Counting from 0, the values sit at 3 for the relation, 6 for a and 8 for b.
  ASSERT_EQ(lines.size(), 10u);
  const std::string relationText = lines[3];
  EXPECT_EQ(relationText, MORRepository::GetName(r));
  ASSERT_EQ(relationText.size(), 32u);
  EXPECT_EQ(relationText.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // The high half comes first, each half taking 16 digits. Leading zeros must be kept, or the
  // split at 16 would cut the text in the wrong place.
  EXPECT_EQ(std::stoull(relationText.substr(0, 16), nullptr, 16), r.High());
  EXPECT_EQ(std::stoull(relationText.substr(16), nullptr, 16), r.Low());
  EXPECT_EQ(lines[6], MORRepository::GetName(a));
  EXPECT_EQ(lines[8], MORRepository::GetName(b));
  EXPECT_EQ(lines[6], Hex(a));
  EXPECT_EQ(lines[8], Hex(b));
}

TEST_F(GraphBuilding, LinksAreAppendedInRelationOrderAndDuplicatesAreKept) {
  const MORPLMID ab = s.Relation("ab", "a", "b");
  const MORPLMID ab2 = s.Relation("ab2", "a", "b");
  const MORPLMID ac = s.Relation("ac", "a", "c");
  const MORPLMID db = s.Relation("db", "d", "b");

  // Covers both sorts of duplicate: the same relation listed twice (ab) and a second relation with
  // the same ends (ab2). Each occurrence adds its own link.
  EXPECT_EQ(Compute(mortest::List({ab, ac, ab, db, ab2})), MORPLMRE_S_OK);

  ASSERT_EQ(NodeCount(), 4);
  Node* pA = NodeOf("a");
  Node* pB = NodeOf("b");
  Node* pC = NodeOf("c");
  Node* pD = NodeOf("d");
  // Traced in list order, a gains b from ab, c from ac, b from the repeated ab and b from ab2. The
  // db relation does not touch this list.
  EXPECT_EQ(mortest::PostRequisitesOf(*pA), (Nodes{pB, pC, pB, pB}));
  EXPECT_EQ(mortest::PreRequisitesOf(*pB), (Nodes{pA, pA, pD, pA}));
  EXPECT_EQ(mortest::PreRequisitesOf(*pC), Nodes{pA});
  EXPECT_EQ(mortest::PostRequisitesOf(*pD), Nodes{pB});
  EXPECT_EQ(mortest::PreRequisitesOf(*pA), Nodes{});
  EXPECT_EQ(mortest::PostRequisitesOf(*pB), Nodes{});
  for (const char* name : {"a", "b", "c", "d"}) {
    EXPECT_EQ(mortest::InputPLMIDOf(*NodeOf(name)), s.Entity(name)) << name;
    // No inputs were passed, so building the graph must leave the added flag unset on each node.
    EXPECT_FALSE(NodeOf(name)->IsAlreadyAdded()) << name;
  }
}

TEST_F(GraphBuilding, SelfRelationMakesOneNodeItsOwnPrerequisiteAndPostRequisite) {
  EXPECT_EQ(Compute(mortest::List({s.Relation("aa", "a", "a")})), MORPLMRE_S_OK);
  // The second end must find the node just made for the first; otherwise there would be two nodes
  // for one identifier.
  ASSERT_EQ(NodeCount(), 1);
  Node* pA = NodeOf("a");
  EXPECT_EQ(mortest::PreRequisitesOf(*pA), Nodes{pA});
  EXPECT_EQ(mortest::PostRequisitesOf(*pA), Nodes{pA});
}

TEST_F(GraphBuilding, LaterComputationReusesNodesWithTheirFlagsAndAppendsToTheirLists) {
  const MORPLMID ab = s.Relation("ab", "a", "b");
  ASSERT_EQ(Compute(mortest::List({ab}), s.Entities({"a"})), MORPLMRE_S_OK);
  Node* pA = NodeOf("a");
  Node* pB = NodeOf("b");
  // Preconditions for the second run: the input node a is flagged and b is not, so both flag
  // states can be followed through it.
  ASSERT_TRUE(pA->IsAlreadyAdded());
  ASSERT_FALSE(pB->IsAlreadyAdded());

  EXPECT_EQ(Compute(mortest::List({s.Relation("ac", "a", "c"), ab}), s.Entities({"a"})),
            MORPLMRE_S_OK);

  ASSERT_EQ(NodeCount(), 3);
  // Comparing pointers shows the node objects themselves are kept, not replaced by equal ones.
  EXPECT_EQ(NodeOf("a"), pA);
  EXPECT_EQ(NodeOf("b"), pB);
  EXPECT_TRUE(pA->IsAlreadyAdded());
  EXPECT_FALSE(pB->IsAlreadyAdded());
  Node* pC = NodeOf("c");
  EXPECT_FALSE(pC->IsAlreadyAdded());
  // The first b is left from the first computation; c and b are appended by the second. Lists are
  // not cleared between runs, so passing ab again doubles its link.
  EXPECT_EQ(mortest::PostRequisitesOf(*pA), (Nodes{pB, pC, pB}));
  EXPECT_EQ(mortest::PreRequisitesOf(*pB), (Nodes{pA, pA}));
  EXPECT_EQ(mortest::PreRequisitesOf(*pC), Nodes{pA});
}

}  // namespace
