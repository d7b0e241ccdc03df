// A first host of the ordering library: it fills the platform's repository with a small
// bicycle, asks the component for an order and prints it. The README shows this file; CI
// builds it in the tree and against the installed package and checks what it prints.
#include <cstdio>

#include "MORPLMREOrdering.h"
#include "MORRepository.h"

int main() {
  MORRepository::Reset();  // knows the aggregation type "Proposed Activities" from the start
  const int part = MORRepository::DeclareType("Part", false, 0);
  const int aggregation = MORRepository::FindType("Proposed Activities");

  // The entities to order, parts first, as a query might list them.
  MORListValMORPLMID entities;
  MORPLMID spoke, wheel, frame, bicycle;
  for (MORPLMID* id : {&spoke, &wheel, &frame, &bicycle}) {
    *id = MORRepository::CreateObject(part);
    entities.Append(*id);
  }
  MORRepository::SetName(spoke, "Spoke");
  MORRepository::SetName(wheel, "Wheel");
  MORRepository::SetName(frame, "Frame");
  MORRepository::SetName(bicycle, "Bicycle");

  // The relations: the first end aggregates the second.
  MORListValMORPLMID relations;
  relations.Append(MORRepository::CreateRelation(aggregation, bicycle, frame));
  relations.Append(MORRepository::CreateRelation(aggregation, bicycle, wheel));
  relations.Append(MORRepository::CreateRelation(aggregation, wheel, spoke));

  MORPLMREOrdering* pOrdering = nullptr;
  MORPLMREOrdering::CreateOrGetOrderingComponent(pOrdering);
  const int result = pOrdering->ComputeOrdering(relations, entities);  // 0: all ordered
  MORListValMORPLMID order;
  pOrdering->GetOrderedList(order);
  for (int i = 1; i <= order.Size(); ++i)  // platform lists count from 1
    std::printf("%s\n", MORRepository::GetName(order[i]).c_str());
  pOrdering->RemoveOrderingComponent();
  return result < 0 ? 1 : 0;
}
