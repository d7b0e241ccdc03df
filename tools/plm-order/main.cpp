// plm-order: orders the entities of a product structure file with the ordering library, so
// that every aggregating entity comes before the entities it aggregates. It is a host of the
// library like any engine module: it fills the platform's repository from the file, runs one
// computation through the component's exported interface and prints the order.

#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "cli/PlmOrder.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // One heap for every thread, set before any thread starts. Each reader thread would get a
  // heap of its own, and the allocator keeps the free end of such a heap once the thread is
  // done with it (malloc_trim does not reach it): some 15 MB at 2x10^6 relations stayed
  // resident through the computation, the run's peak. The reader threads allocate little and
  // reuse it from batch to batch, so sharing one heap costs them no measurable time.
  mallopt(M_ARENA_MAX, 1);
#endif
  return plmorder::RunPlmOrder(argc, argv, stdin, stdout, stderr);
}
