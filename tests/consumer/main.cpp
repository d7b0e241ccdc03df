// The smallest host of the installed ordering library: it takes the component, reads its
// ordered list (empty before any computation), calls the marker export and removes the
// component. Exits 0 when every step behaves, 1 otherwise.

#include <cstdio>

#include "MORPLMREOrdering.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "consumer: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  MORPLMREOrdering* p = nullptr;
  if (MORPLMREOrdering::CreateOrGetOrderingComponent(p) < 0 || p == nullptr) {
    return Fail("CreateOrGetOrderingComponent gave no component");
  }

  MORListValMORPLMID list;
  if (p->GetOrderedList(list) < 0) {
    return Fail("GetOrderedList failed");
  }
  if (list.Size() != 0) {
    return Fail("a fresh component has a non-empty ordered list");
  }

  if (HALVARD_TULMA_INTERNAL_MORPLMREOrdering() != 1) {
    return Fail("the marker export did not return 1");
  }

  if (p->RemoveOrderingComponent() < 0) {
    return Fail("RemoveOrderingComponent failed");
  }

  std::puts("consumer: ok");
  return 0;
}
