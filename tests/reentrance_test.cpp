// Calls into the component from host code that runs inside one of its operations: a trace sink
// installed through the platform's trace control that calls the component on every line it
// receives. A call that would change or remove the component is refused with 0x80004005 and
// one line, and changes nothing: the outer operation's result, ordered list, nodes and lines
// are exactly those of a run without the calls. Reading the ordered list is allowed and, inside
// another operation, writes no line, so that a sink reading it on every line ends.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "MORExpectedTraceLines.h"
#include "MORPLMREOrderingTestAccess.h"
#include "MORTestSupport.h"

namespace {

namespace line = mortest::line;
typedef MORPLMREOrderingTestAccess Access;
typedef MORPLMREStructureRelationShip Node;
constexpr int kFail = static_cast<int>(0x80004005u);

// Receives every line of the ordering channel and, for each, makes the inner call, also for the
// lines written inside an inner call.
class CallingSink {
 public:
  explicit CallingSink(std::function<int()> inner) : _inner(std::move(inner)) {
    MORTraceControl::SetSink(&CallingSink::Collect, this);
    MORTraceControl::Enable(mortest::kChannel, true);
  }
  ~CallingSink() {
    MORTraceControl::Enable(mortest::kChannel, false);
    MORTraceControl::SetSink(nullptr, nullptr);
  }
  CallingSink(const CallingSink&) = delete;
  CallingSink& operator=(const CallingSink&) = delete;

  std::vector<std::string> lines;  // every line, nested ones where they came
  std::vector<int> innerResults;

 private:
  static void Collect(const char* channel, const char* text, void* context) {
    CallingSink& sink = *static_cast<CallingSink*>(context);
    if (std::string(channel) != mortest::kChannel) return;
    sink.lines.push_back(text);
    sink.innerResults.push_back(sink._inner());
  }

  std::function<int()> _inner;
};

// The structure: a -> b -> c, which the outer computations order, and y -> x, built before the
// outer operation; x and y form a co-requisite group in the case that inserts it. An inner
// computation would link z1 -> z2 and order z1; an inner insertion would place y.
class Structure {
 public:
  Structure() {
    _ab = s.Relation("a-b", "a", "b", "Proposed Activities");
    _bc = s.Relation("b-c", "b", "c", "Realized Activities");
    _yx = s.Relation("y-x", "y", "x", "ParameterAggregation");
    _zz = s.Relation("z1-z2", "z1", "z2");
    relations = mortest::List({_ab, _bc});
    input = s.Entities({"c", "b", "a"});
    aggregating = s.Entities({"a", "b"});
    aggregated = s.Entities({"b", "c"});
    innerRelations = mortest::List({_zz});
    innerInput = s.Entities({"z1"});
    innerAggregating = s.Entities({"z1"});
    innerAggregated = s.Entities({"z2"});
    prepareRelations = mortest::List({_yx});
    x = s.Entity("x");
    y = s.Entity("y");
  }

  mortest::Structure s;
  MORListValMORPLMID relations, input, aggregating, aggregated, none;
  MORListValMORPLMID innerRelations, innerInput, innerAggregating, innerAggregated;
  MORListValMORPLMID prepareRelations;
  MORPLMID x, y;

 private:
  MORPLMID _ab, _bc, _yx, _zz;
};

enum class Outer { kComputeOrdering, kMigration, kGroupInsertion, kGetOrderedList };
enum class Inner {
  kComputeOrdering,
  kMigration,
  kInsertInOrderedList,
  kInsertCoreqsInOrderedList,
  kRemoveOrderingComponent,
  kGetOrderedList
};

struct ReentranceCase {
  const char* name;
  Outer outer;
  Inner inner;
};

void PrintTo(const ReentranceCase& c, std::ostream* out) { *out << c.name; }

// The line a refused inner call writes; null for the call that is not refused.
const char* RefusedLine(Inner inner) {
  switch (inner) {
    case Inner::kComputeOrdering:
      return line::kComputeRefused;
    case Inner::kMigration:
      return line::kMigrationRefused;
    case Inner::kInsertInOrderedList:
      return line::kInsertRefused;
    case Inner::kInsertCoreqsInOrderedList:
      return line::kCoreqRefused;
    case Inner::kRemoveOrderingComponent:
      return line::kRemoveRefused;
    case Inner::kGetOrderedList:
      return nullptr;
  }
  return nullptr;
}

// What a host sees of one outer operation.
struct Observed {
  int result = 0;
  std::vector<std::string> order;
  int nodes = 0;
  std::vector<std::string> lines;
};

class Reentrance : public ::testing::TestWithParam<ReentranceCase> {
 protected:
  void SetUp() override { Remove(); }
  void TearDown() override { Remove(); }
  static void Remove() {
    if (MORPLMREOrdering::_pOrderingComponent != nullptr)
      MORPLMREOrdering::_pOrderingComponent->RemoveOrderingComponent();
  }

  // A fresh component, prepared without trace, on which `run` makes the outer operation.
  static MORPLMREOrdering& Prepare(Structure& st, Outer outer) {
    Remove();
    MORPLMREOrdering* p = nullptr;
    MORPLMREOrdering::CreateOrGetOrderingComponent(p);
    EXPECT_EQ(p->ComputeOrdering(st.prepareRelations, st.none), 0);
    if (outer == Outer::kGroupInsertion) {
      MORListPtrMORPLMREStructureRelationShip group(0);
      group.Append(Access::FindNode(*p, st.x));
      group.Append(Access::FindNode(*p, st.y));
      group[1]->SetCoRequisites(group);
      group[2]->SetCoRequisites(group);
    }
    if (outer == Outer::kGetOrderedList) {
      EXPECT_EQ(p->ComputeOrdering(st.relations, st.input), 0);
    }
    return *p;
  }

  static int RunOuter(Structure& st, MORPLMREOrdering& component, Outer outer) {
    switch (outer) {
      case Outer::kComputeOrdering:
        return component.ComputeOrdering(st.relations, st.input);
      case Outer::kMigration:
        return component.ComputeMigrationOrdering(st.relations, st.input, st.aggregating,
                                                  st.aggregated);
      case Outer::kGroupInsertion:
        return Access::InsertInOrderedList(component, st.x);
      case Outer::kGetOrderedList: {
        MORListValMORPLMID out;
        return component.GetOrderedList(out);
      }
    }
    return 0;
  }

  static int RunInner(Structure& st, MORPLMREOrdering& component, Inner inner) {
    switch (inner) {
      case Inner::kComputeOrdering:
        return component.ComputeOrdering(st.innerRelations, st.innerInput);
      case Inner::kMigration:
        return component.ComputeMigrationOrdering(st.innerRelations, st.innerInput,
                                                  st.innerAggregating, st.innerAggregated);
      case Inner::kInsertInOrderedList:
        return Access::InsertInOrderedList(component, st.y);
      case Inner::kInsertCoreqsInOrderedList: {
        Node* pNode = Access::FindNode(component, st.y);
        return Access::InsertCoreqsInOrderedList(component, pNode);
      }
      case Inner::kRemoveOrderingComponent:
        return component.RemoveOrderingComponent();
      case Inner::kGetOrderedList: {
        MORListValMORPLMID out;
        return component.GetOrderedList(out);
      }
    }
    return 0;
  }

  static void Read(MORPLMREOrdering& component, Observed& observed) {
    observed.order = mortest::Names(Access::OrderedList(component));
    observed.nodes = Access::NodeCount(component);
  }
};

TEST_P(Reentrance, InnerCallIsRefusedAndTheOuterOperationIsUnchanged) {
  const ReentranceCase& c = GetParam();
  Structure st;

  // Without the calls.
  Observed plain;
  {
    MORPLMREOrdering& component = Prepare(st, c.outer);
    mortest::TraceCapture trace;
    plain.result = RunOuter(st, component, c.outer);
    plain.lines = trace.Lines();
    Read(component, plain);
  }
  ASSERT_FALSE(plain.lines.empty());

  // With a sink that makes the inner call on every line, also on the lines written inside an
  // inner call.
  const char* refused = RefusedLine(c.inner);
  Observed calling;
  std::vector<int> innerResults;
  std::vector<std::string> lines;
  {
    MORPLMREOrdering& component = Prepare(st, c.outer);
    CallingSink sink([&] { return RunInner(st, component, c.inner); });
    calling.result = RunOuter(st, component, c.outer);
    lines = sink.lines;
    innerResults = sink.innerResults;
    Read(component, calling);
  }

  EXPECT_EQ(calling.result, plain.result);
  EXPECT_EQ(calling.order, plain.order);
  EXPECT_EQ(calling.nodes, plain.nodes);

  // Every line of the outer operation, each followed by the one line of the refused inner call
  // made for it; an inner read of the ordered list writes none.
  std::vector<std::string> expectedLines;
  for (const std::string& l : plain.lines) {
    expectedLines.push_back(l);
    if (refused != nullptr) expectedLines.push_back(refused);
  }
  EXPECT_EQ(lines, expectedLines);
  if (refused != nullptr) {
    // One call per outer line and one per refusal line; the call made while a refusal line is
    // written is refused without a line of its own.
    EXPECT_EQ(innerResults, std::vector<int>(2 * plain.lines.size(), kFail));
  } else {
    EXPECT_EQ(innerResults, std::vector<int>(plain.lines.size(), 0));
  }

  // Once the outer operation has returned, nothing is refused.
  mortest::TraceCapture trace;
  MORPLMREOrdering& component = *MORPLMREOrdering::_pOrderingComponent;
  EXPECT_EQ(Access::InsertInOrderedList(component, st.y), 0);
  component.ComputeOrdering(st.innerRelations, st.innerInput);
  EXPECT_EQ(component.RemoveOrderingComponent(), 0);
  EXPECT_EQ(MORPLMREOrdering::_pOrderingComponent, nullptr);
  EXPECT_EQ(trace.Count(line::kInsert), 2);  // y, then z1
  EXPECT_EQ(trace.Count(line::kComputeOut), 1);
  for (const std::string& l : trace.Lines()) EXPECT_EQ(l.find("refused"), std::string::npos) << l;
}

INSTANTIATE_TEST_SUITE_P(
    EveryCall, Reentrance,
    ::testing::Values(
        ReentranceCase{"ComputeOrderingInComputeOrdering", Outer::kComputeOrdering,
                       Inner::kComputeOrdering},
        ReentranceCase{"MigrationInComputeOrdering", Outer::kComputeOrdering, Inner::kMigration},
        ReentranceCase{"InsertInComputeOrdering", Outer::kComputeOrdering,
                       Inner::kInsertInOrderedList},
        ReentranceCase{"CoreqInsertInComputeOrdering", Outer::kComputeOrdering,
                       Inner::kInsertCoreqsInOrderedList},
        ReentranceCase{"RemoveInComputeOrdering", Outer::kComputeOrdering,
                       Inner::kRemoveOrderingComponent},
        ReentranceCase{"GetOrderedListInComputeOrdering", Outer::kComputeOrdering,
                       Inner::kGetOrderedList},
        ReentranceCase{"ComputeOrderingInMigration", Outer::kMigration, Inner::kComputeOrdering},
        ReentranceCase{"MigrationInMigration", Outer::kMigration, Inner::kMigration},
        ReentranceCase{"RemoveInMigration", Outer::kMigration, Inner::kRemoveOrderingComponent},
        ReentranceCase{"GetOrderedListInMigration", Outer::kMigration, Inner::kGetOrderedList},
        ReentranceCase{"GetOrderedListInGroupInsertion", Outer::kGroupInsertion,
                       Inner::kGetOrderedList},
        ReentranceCase{"ComputeOrderingInGroupInsertion", Outer::kGroupInsertion,
                       Inner::kComputeOrdering},
        ReentranceCase{"InsertInGroupInsertion", Outer::kGroupInsertion,
                       Inner::kInsertInOrderedList},
        ReentranceCase{"CoreqInsertInGroupInsertion", Outer::kGroupInsertion,
                       Inner::kInsertCoreqsInOrderedList},
        ReentranceCase{"RemoveInGroupInsertion", Outer::kGroupInsertion,
                       Inner::kRemoveOrderingComponent},
        ReentranceCase{"ComputeOrderingInGetOrderedList", Outer::kGetOrderedList,
                       Inner::kComputeOrdering},
        ReentranceCase{"RemoveInGetOrderedList", Outer::kGetOrderedList,
                       Inner::kRemoveOrderingComponent},
        ReentranceCase{"GetOrderedListInGetOrderedList", Outer::kGetOrderedList,
                       Inner::kGetOrderedList}),
    [](const ::testing::TestParamInfo<ReentranceCase>& info) {
      return std::string(info.param.name);
    });

// Host code that throws out of a sink leaves the component as after any failure that reached
// the caller: nothing of it stays busy, and the next calls are not refused.
TEST(ReentranceAfterAThrowingSink, NothingIsRefusedAfterwards) {
  mortest::Component component;
  Structure st;
  struct Throwing {
    static void Collect(const char*, const char* text, void*) {
      if (std::string(text) == line::kInsert) throw std::runtime_error("sink");
    }
  };
  MORTraceControl::SetSink(&Throwing::Collect, nullptr);
  MORTraceControl::Enable(mortest::kChannel, true);
  EXPECT_THROW(component->ComputeOrdering(st.relations, st.input), std::runtime_error);
  MORTraceControl::Enable(mortest::kChannel, false);
  MORTraceControl::SetSink(nullptr, nullptr);

  mortest::TraceCapture trace;
  EXPECT_EQ(component->ComputeOrdering(st.relations, st.input), 0);
  EXPECT_EQ(component.Order(), (std::vector<std::string>{"a", "b", "c"}));
  for (const std::string& l : trace.Lines()) EXPECT_EQ(l.find("refused"), std::string::npos) << l;
  EXPECT_EQ(component->RemoveOrderingComponent(), 0);
}

}  // namespace
