// Export macro of the platform stand-in library (libMORPlatform.so).
// The library's own build defines MORPLATFORM_BUILD; every other user sees the import side.
#pragma once

#if defined(_WIN32)
#if defined(MORPLATFORM_BUILD)
#define MORPLATFORM_API __declspec(dllexport)
#else
#define MORPLATFORM_API __declspec(dllimport)
#endif
#else
#define MORPLATFORM_API __attribute__((visibility("default")))
#endif

// Compiled with MORPLATFORM_CONTRACT_ONLY defined, the headers of this stand-in declare only
// what the platform contract gives a caller: its operations (and the element count member of
// MORRawCollPV), without this stand-in's own additions for hosts and tests. The build compiles
// the ordering engine that way too, so that it cannot come to rely on anything else.
