// Marker export: lets tools recognise the library. Nothing in the library calls it.
#include "MORPLMREOrdering.h"

extern "C" int HALVARD_TULMA_INTERNAL_MORPLMREOrdering() { return 1; }
