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
