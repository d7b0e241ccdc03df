// Export macros of the ordering library (libMORPLMREOrdering.so). Its own build defines
// MORPLMRE_ORDERING_BUILD; hosts see the import side. Everything else is hidden.
#pragma once

#if defined(_WIN32)
#if defined(MORPLMRE_ORDERING_BUILD)
#define MORPLMRE_ORDERING_API __declspec(dllexport)
#else
#define MORPLMRE_ORDERING_API __declspec(dllimport)
#endif
#define MORPLMRE_ORDERING_LOCAL
#else
#define MORPLMRE_ORDERING_API __attribute__((visibility("default")))
#define MORPLMRE_ORDERING_LOCAL __attribute__((visibility("hidden")))
#endif
