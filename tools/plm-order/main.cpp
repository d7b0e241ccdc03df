// plm-order: orders the entities of a product structure file with the ordering library, so
// that every aggregating entity comes before the entities it aggregates. It is a host of the
// library like any engine module: it fills the platform's repository from the file, runs one
// computation through the component's exported interface and prints the order.

#include <cstdio>

#include "cli/PlmOrder.h"

int main(int argc, char** argv) { return plmorder::RunPlmOrder(argc, argv, stdin, stdout, stderr); }
