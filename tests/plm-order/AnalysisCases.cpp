/*
 * Generates directed-graph test cases and turns each into two things to compare: plain arc lists,
 * and the state plm-order builds from the same case written as text. MakeModel works out the arcs
 * straight from the rel lines, and the component, group and reachability functions compute
 * expected answers on those lists, looking only at entities marked in `unplaced`. Analyse takes
 * the other path through a text buffer, the reader and the graph, and keeps the tables between
 * entity numbers and name indices that PerName and SetMembers need. The generators lean on
 * PlaceableOrder, which itself uses MakeModel, so a generated order respects the same linking rule
 * as the model.
 */
#include "AnalysisCases.h"

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/strong_components.hpp>
#include <cctype>
#include <cstdio>
#include <map>
#include <ostream>

namespace analysistest {

namespace {

// The quotes belong to the text that is written, since those two names hold a space.
const char* const kAggregationTypes[] = {"\"Proposed Activities\"", "\"Realized Activities\"",
                                         "ParameterAggregation"};

std::string EntityName(uint32_t e) { return "e" + std::to_string(e); }

// The type is picked by ID, so aggregation lines that share an ID share their type too. Line{4, 0,
// 2} has 4 % 3 = 1 and becomes: rel r4 "Realized Activities" e0 e2. An entity that is in no line
// and not listed never appears in the text.
std::string StructureText(const Case& c) {
  std::string text = "type Link relation 1\n";
  for (const Line& line : c.lines) {
    text += "rel r" + std::to_string(line.id) + ' ' +
            (line.aggregation ? kAggregationTypes[line.id % 3] : "Link") + ' ' +
            EntityName(line.from) + ' ' + EntityName(line.to) + '\n';
  }
  if (!c.listed.empty()) {
    text += "order";
    for (uint32_t e : c.listed) text += ' ' + EntityName(e);
    text += '\n';
  }
  return text;
}

}  // namespace

// Entity numbers in the lines, the order and the list index the vectors directly, so each must be
// below c.entities. Parallel arcs stay as repeated entries in `post` and `pre`.
Model MakeModel(const Case& c) {
  Model m;
  m.n = c.entities;
  m.post.assign(m.n, {});
  m.pre.assign(m.n, {});
  m.hasNode.assign(m.n, 0);
  m.placed.assign(m.n, 0);
  m.listed.assign(m.n, 0);
  m.unplaced.assign(m.n, 0);
  m.selfLoop.assign(m.n, 0);
  std::map<uint32_t, size_t> firstLineOf;
  for (size_t i = 0; i < c.lines.size(); ++i) {
    const Line& line = c.lines[i];
    const size_t first = firstLineOf.emplace(line.id, i).first->second;
    const Line& linked = c.migration ? line : c.lines[first];
    if (!line.aggregation) {
      // The placeholders keep lineFrom and lineTo parallel to c.lines.
      m.lineFrom.push_back(kNone);
      m.lineTo.push_back(kNone);
      continue;
    }
    m.lineFrom.push_back(linked.from);
    m.lineTo.push_back(linked.to);
    m.post[linked.from].push_back(linked.to);
    m.pre[linked.to].push_back(linked.from);
    m.hasNode[linked.from] = m.hasNode[linked.to] = 1;
    if (linked.from == linked.to) m.selfLoop[linked.from] = 1;
  }
  for (uint32_t e : c.order) m.placed[e] = 1;
  for (uint32_t e : c.listed) m.listed[e] = 1;
  for (uint32_t v = 0; v < m.n; ++v) m.unplaced[v] = m.hasNode[v] && !m.placed[v];
  return m;
}

::testing::AssertionResult Analyse(const Case& c, Analysed& out, bool analyse) {
  out.text = StructureText(c);
  out.structure = std::make_unique<plmorder::Structure>();
  // The stream reads straight from out.text, so the string must not change until fclose. It is
  // never empty, because StructureText always starts with the type line.
  std::FILE* file = fmemopen(&out.text[0], out.text.size(), "r");
  if (file == nullptr) return ::testing::AssertionFailure() << "fmemopen failed";
  uint32_t line = 0;
  const plmorder::Error error = plmorder::ReadStructure(file, c.name, *out.structure, line);
  std::fclose(file);
  if (error.Failed())
    return ::testing::AssertionFailure()
           << "reading failed at line " << error.Line() << ": " << error.Message() << "\n"
           << out.text;
  plmorder::Structure& s = *out.structure;
  out.nameOf.assign(c.entities, kNone);
  for (uint32_t e = 0; e < c.entities; ++e) out.nameOf[e] = s.names.Find(EntityName(e));
  plmorder::FinishReading(s);
  out.entityOf.assign(s.names.Size(), kNone);
  // Inverts nameOf. Entities the text never names are skipped, as kNone is no valid index; the
  // names left at kNone are those of no entity.
  for (uint32_t e = 0; e < c.entities; ++e)
    if (out.nameOf[e] != kNone) out.entityOf[out.nameOf[e]] = e;
  out.order.clear();
  for (uint32_t e : c.order) out.order.push_back(out.nameOf[e]);
  out.graph = std::make_unique<plmorder::AggregationGraph>(s, c.migration);
  // Without `analyse` the graph and the order are ready, but out.analysis stays as the caller
  // passed it.
  if (!analyse) return ::testing::AssertionSuccess();
  out.analysis = plmorder::AnalyzeOrder(s, *out.graph, out.order);
  return ::testing::AssertionSuccess();
}

std::vector<uint8_t> PerName(const Analysed& a, const std::vector<uint8_t>& perEntity) {
  std::vector<uint8_t> perName(a.entityOf.size(), 0);
  for (uint32_t e = 0; e < perEntity.size(); ++e)
    if (a.nameOf[e] != kNone) perName[a.nameOf[e]] = perEntity[e];
  return perName;
}

// Replaces the set that MakeModel derived and ignores hasNode and placed. `members` needs at least
// m.n entries.
void SetMembers(Model& m, const Analysed& a, const std::vector<uint8_t>& members) {
  for (uint32_t v = 0; v < m.n; ++v) m.unplaced[v] = members[v] && a.nameOf[v] != kNone;
}

std::vector<uint8_t> RandomMembers(uint32_t entities, std::mt19937& rng) {
  std::vector<uint8_t> members(entities, 0);
  for (uint32_t v = 0; v < entities; ++v) members[v] = rng() % 4 != 0;
  return members;
}

// Every entity stays a vertex, so vertex numbers equal entity numbers and the result can be
// written through a plain pointer. Entities outside the set have no arcs, get a component of their
// own and are then overwritten with kNone, which leaves gaps in the component numbers.
std::vector<uint32_t> BoostComponents(const Model& m) {
  using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;
  Graph g(m.n);
  for (uint32_t v = 0; v < m.n; ++v)
    for (uint32_t w : m.post[v])
      if (m.unplaced[v] && m.unplaced[w]) boost::add_edge(v, w, g);
  std::vector<uint32_t> component(m.n, 0);
  if (m.n > 0) boost::strong_components(g, component.data());
  for (uint32_t v = 0; v < m.n; ++v)
    if (!m.unplaced[v]) component[v] = kNone;
  return component;
}

// Groups are numbered densely in the order of Boost's component numbers. Scanning entities upwards
// keeps each member list ascending.
Groups ModelGroups(const Model& m) {
  const std::vector<uint32_t> component = BoostComponents(m);
  std::map<uint32_t, std::vector<uint32_t>> byComponent;
  for (uint32_t v = 0; v < m.n; ++v)
    if (component[v] != kNone) byComponent[component[v]].push_back(v);
  Groups groups;
  groups.groupOf.assign(m.n, kNone);
  for (auto& [id, members] : byComponent) {
    // A single entity counts only with a self-loop: arcs 0 -> 0 and 0 -> 1 give one group, {0}.
    if (members.size() < 2 && !m.selfLoop[members[0]]) continue;
    // The group is pushed after this loop, so the current size is the index it will get.
    for (uint32_t v : members) groups.groupOf[v] = static_cast<uint32_t>(groups.members.size());
    groups.members.push_back(members);
  }
  return groups;
}

// Runs one depth-first search per unplaced start. Rows and columns of other entities stay 0.
std::vector<std::vector<uint8_t>> Reachability(const Model& m) {
  std::vector<std::vector<uint8_t>> reach(m.n, std::vector<uint8_t>(m.n, 0));
  for (uint32_t u = 0; u < m.n; ++u) {
    if (!m.unplaced[u]) continue;
    std::vector<uint32_t> stack{u};
    // The empty walk counts, so an unplaced entity reaches itself even when it is on no cycle.
    reach[u][u] = 1;
    while (!stack.empty()) {
      const uint32_t x = stack.back();
      stack.pop_back();
      for (uint32_t w : m.post[x]) {
        if (!m.unplaced[w] || reach[u][w]) continue;
        // Marking on push rather than on pop puts each entity on the stack at most once per start,
        // so cycles end.
        reach[u][w] = 1;
        stack.push_back(w);
      }
    }
  }
  return reach;
}

namespace {

// Lines with IDs of their own, one per arc.
std::vector<Line> Arcs(std::initializer_list<std::pair<uint32_t, uint32_t>> arcs,
                       uint32_t firstId = 0) {
  std::vector<Line> lines;
  for (const auto& [from, to] : arcs) lines.push_back(Line{firstId++, from, to});
  return lines;
}

std::vector<uint32_t> Range(uint32_t n) {
  std::vector<uint32_t> all(n);
  for (uint32_t v = 0; v < n; ++v) all[v] = v;
  return all;
}

}  // namespace

std::vector<HandDrawn> HandDrawnCases() {
  std::vector<HandDrawn> cases;
  // The braces below fill Case in field order: name, entities, lines, listed, order and, where
  // given, migration. The number after them is the expected count of groups.
  const auto add = [&](Case c, size_t groups) { cases.push_back(HandDrawn{std::move(c), groups}); };
  add({"chain", 3, Arcs({{0, 1}, {1, 2}}), Range(3), {}}, 0);
  add({"two-cycle with a tail", 3, Arcs({{0, 1}, {1, 0}, {1, 2}}), Range(3), {}}, 1);
  add({"self-loop with a tail", 2, Arcs({{0, 0}, {0, 1}}), Range(2), {}}, 1);
  // Both two-cycles pass through entity 1, so 0, 1 and 2 form a single component.
  add({"figure eight", 4, Arcs({{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 3}}), Range(4), {}}, 1);
  add({"two groups merge behind",
       6,
       Arcs({{0, 1}, {1, 0}, {2, 3}, {3, 2}, {1, 4}, {3, 4}, {4, 5}}),
       Range(6),
       {}},
      2);
  add({"group behind group",
       5,
       Arcs({{0, 1}, {1, 0}, {1, 2}, {2, 3}, {3, 2}, {3, 4}}),
       Range(5),
       {}},
      2);
  // Entity 0 is already placed, which leaves the cycle of 1 and 2. Entity 3 is in no rel line and
  // is named by the order line alone.
  add({"placed prefix", 4, Arcs({{0, 1}, {1, 2}, {2, 1}}), {3, 0, 1, 2}, {0}}, 1);
  add({"cycle of unlisted entities", 4, Arcs({{0, 1}, {1, 0}, {1, 2}, {2, 3}}), {2, 3}, {}}, 1);
  add({"parallel arcs", 2, Arcs({{0, 1}, {0, 1}, {1, 0}}), Range(2), {}}, 1);
  add({"no aggregation type",
       3,
       {Line{0, 0, 1, false}, Line{1, 1, 0, false}, Line{2, 0, 2}},
       Range(3),
       {}},
      0);
  add({"no aggregation type inside a group",
       2,
       {Line{0, 0, 1}, Line{1, 1, 0}, Line{2, 1, 0, false}, Line{3, 0, 1, false}},
       Range(2),
       {}},
      1);
  // The default run links the first line's ends for every line of r1, e1 -> e2 twice; the
  // migration run links e1 -> e0 for the second line, which closes a cycle with e0 -> e1.
  const std::vector<Line> repeated{Line{0, 0, 1}, Line{1, 1, 2}, Line{1, 1, 0}};
  add({"repeated ID, default run", 3, repeated, Range(3), {}}, 0);
  add({"repeated ID, migration run", 3, repeated, Range(3), {}, true}, 1);
  {
    // A ring of 12 with a chord, a chain of 8 behind it, a self-loop at the chain's end.
    Case ring{"long ring with a long chain", 21, {}, Range(21), {}};
    for (uint32_t v = 0; v < 12; ++v) ring.lines.push_back(Line{v, v, (v + 1) % 12});
    ring.lines.push_back(Line{12, 3, 9});
    // Arcs 11 -> 12 up to 18 -> 19 take the IDs 13 to 20, following the chord's 12. The two groups
    // are the ring and entity 19 with its self-loop.
    for (uint32_t v = 11; v < 19; ++v) ring.lines.push_back(Line{v + 2, v, v + 1});
    ring.lines.push_back(Line{21, 19, 19});
    ring.lines.push_back(Line{22, 19, 20});
    add(ring, 2);
  }
  {
    Case dense{"complete digraph of five", 5, {}, Range(5), {}};
    uint32_t id = 0;
    for (uint32_t v = 0; v < 5; ++v)
      for (uint32_t w = 0; w < 5; ++w)
        if (v != w) dense.lines.push_back(Line{id++, v, w});
    add(dense, 1);
  }
  return cases;
}

// gtest accepts only letters, digits and underscores here and needs unique names, so two case
// names must differ in more than punctuation, spacing or the case of a word's first letter.
// "two-cycle with a tail" becomes TwoCycleWithATail.
std::string HandDrawnName(const ::testing::TestParamInfo<HandDrawn>& info) {
  std::string name;
  bool upper = true;
  for (char ch : info.param.c.name) {
    if (std::isalnum(static_cast<unsigned char>(ch)) == 0) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
    upper = false;
  }
  return name;
}

void PrintTo(const HandDrawn& hand, std::ostream* os) { *os << hand.c.name; }

std::vector<uint32_t> PlaceableOrder(const Case& c, std::mt19937& rng, size_t budget) {
  Case open = c;
  open.order.clear();
  const Model m = MakeModel(open);
  std::vector<uint8_t> placed(m.n, 0);
  std::vector<uint32_t> order;
  std::vector<uint32_t> candidates = Range(m.n);
  // A pass that places nothing ends the search. Entities on a cycle or behind one are never ready:
  // with 0 -> 1, 1 -> 2 and 2 -> 1 only entity 0 is placed.
  bool progress = true;
  while (progress && order.size() < budget) {
    progress = false;
    std::shuffle(candidates.begin(), candidates.end(), rng);
    for (uint32_t v : candidates) {
      if (placed[v] || !m.hasNode[v] || order.size() >= budget) continue;
      bool ready = true;
      for (uint32_t p : m.pre[v]) ready = ready && placed[p];
      if (!ready) continue;
      placed[v] = 1;
      order.push_back(v);
      progress = true;
    }
  }
  return order;
}

// Bit k of the mask stands for the k-th possible arc and is also its line ID. For three entities
// without self-loops the arcs start 0 -> 1, 0 -> 2, 1 -> 0, so mask 5 is the two-cycle of 0 and 1;
// the 64 masks give 128 cases. The shift needs fewer than 32 possible arcs.
std::vector<Case> ExhaustiveCases(uint32_t entities, bool selfLoops) {
  std::vector<std::pair<uint32_t, uint32_t>> possible;
  for (uint32_t v = 0; v < entities; ++v)
    for (uint32_t w = 0; w < entities; ++w)
      if (v != w || selfLoops) possible.emplace_back(v, w);
  std::vector<Case> cases;
  // A fixed seed per size makes the placed orders repeatable.
  std::mt19937 rng(entities);
  for (uint32_t mask = 0; mask < (1u << possible.size()); ++mask) {
    Case c;
    c.name = "mask " + std::to_string(mask) + " over " + std::to_string(entities);
    c.entities = entities;
    for (uint32_t bit = 0; bit < possible.size(); ++bit)
      if (mask & (1u << bit))
        c.lines.push_back(Line{bit, possible[bit].first, possible[bit].second});
    c.listed = Range(entities);
    cases.push_back(c);
    c.name += ", placed";
    c.order = PlaceableOrder(c, rng, entities);
    cases.push_back(std::move(c));
  }
  return cases;
}

Case RandomCase(std::mt19937& rng, int seed) {
  // Draws from 0 to bound - 1, so bound must be at least 1; 0 would wrap round to the full range.
  // The sequence of draws determines the case, so adding or moving one changes what every seed
  // produces.
  const auto below = [&](uint32_t bound) {
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(rng);
  };
  Case c;
  c.name = "random seed " + std::to_string(seed);
  c.entities = 1 + below(40);
  c.migration = below(3) == 0;
  const uint32_t lines = below(2 * c.entities + 2);
  for (uint32_t i = 0; i < lines; ++i) {
    const uint32_t kind = below(20);
    Line line{i, below(c.entities), below(c.entities)};
    if (kind == 0) line.to = line.from;                             // a self-loop
    // Both assignments hang on the `if`, joined by the comma. The copy takes over the aggregation
    // flag, then gets its own ID back.
    if (kind == 1 && i > 0) line = c.lines[below(i)], line.id = i;  // a parallel arc
    if (kind == 2) line.aggregation = false;
    if (kind == 3 && i > 0) {  // the ID of an earlier line, with other ends
      const Line& earlier = c.lines[below(i)];
      line.id = earlier.id;
      // Taking the flag along keeps one relation type per ID in the text.
      line.aggregation = earlier.aggregation;
    }
    c.lines.push_back(line);
  }
  for (uint32_t v = 0; v < c.entities; ++v)
    if (below(5) != 0) c.listed.push_back(v);
  // Adds up to three repeats. The check for an empty list also keeps below() from being called
  // with 0.
  for (uint32_t k = below(4); k > 0 && !c.listed.empty(); --k)
    c.listed.push_back(c.listed[below(static_cast<uint32_t>(c.listed.size()))]);
  std::shuffle(c.listed.begin(), c.listed.end(), rng);
  c.order = PlaceableOrder(c, rng, below(c.entities + 1));
  return c;
}

// Builds the groups first, as rings or self-loops, and then adds only arcs that cannot join two of
// them, so the groups made here are exactly the cycle groups of the whole graph before anything is
// placed.
Case ManyGroupsCase(std::mt19937& rng, int seed) {
  const auto below = [&](uint32_t bound) {
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(rng);
  };
  Case c;
  c.name = "many groups seed " + std::to_string(seed);
  const uint32_t groups = 60 + below(120);
  std::vector<std::pair<uint32_t, uint32_t>> spans;  // first entity and size of each group
  uint32_t id = 0;
  for (uint32_t g = 0; g < groups; ++g) {
    const uint32_t first = c.entities;
    const uint32_t size = 1 + below(3);
    c.entities += size;
    spans.emplace_back(first, size);
    if (size == 1) {
      // The self-loop makes a group out of a single entity.
      c.lines.push_back(Line{id++, first, first});
      continue;
    }
    for (uint32_t k = 0; k < size; ++k)
      c.lines.push_back(Line{id++, first + k, first + (k + 1) % size});
  }
  // Entities in no group, between and behind the groups.
  const uint32_t loose = below(groups);
  const uint32_t firstLoose = c.entities;
  c.entities += loose;
  // Arcs that run forward along a random sequence of groups and loose entities: a DAG of
  // components, in which many components take in several sets.
  std::vector<uint32_t> sequence(c.entities);
  for (uint32_t v = 0; v < c.entities; ++v) sequence[v] = v;
  std::shuffle(sequence.begin(), sequence.end(), rng);
  std::vector<uint32_t> rank(c.entities);
  // Inverts the shuffled sequence: rank[v] is the position of v in it.
  for (uint32_t k = 0; k < c.entities; ++k) rank[sequence[k]] = k;
  std::vector<uint32_t> componentRank(c.entities);
  for (const auto& [first, size] : spans) {
    // All members share the lowest rank in their group, so the group acts as one point in the
    // sequence. Members with ranks 7 and 2 both get 2, and an arc from either to a loose entity of
    // rank 5 is kept, while the reverse is dropped.
    uint32_t lowest = rank[first];
    for (uint32_t k = 1; k < size; ++k) lowest = std::min(lowest, rank[first + k]);
    for (uint32_t k = 0; k < size; ++k) componentRank[first + k] = lowest;
  }
  for (uint32_t v = firstLoose; v < c.entities; ++v) componentRank[v] = rank[v];
  const uint32_t arcs = c.entities + below(2 * c.entities);
  for (uint32_t i = 0; i < arcs; ++i) {
    const uint32_t v = below(c.entities), w = below(c.entities);
    // The strict comparison also drops pairs inside one group and v == w. `arcs` is thus a number
    // of attempts, not of lines added.
    if (componentRank[v] < componentRank[w]) c.lines.push_back(Line{id++, v, w});
  }
  for (uint32_t v = 0; v < c.entities; ++v)
    if (below(4) != 0) c.listed.push_back(v);
  std::shuffle(c.listed.begin(), c.listed.end(), rng);
  // At most a quarter of the entities are placed. Group members are never among them, since each
  // waits for another member or for itself.
  c.order = PlaceableOrder(c, rng, below(c.entities / 4 + 1));
  return c;
}

}  // namespace analysistest
