// Marks memory the collections' pools hold but no collection owns, so that AddressSanitizer
// reports a read or write of it; nothing in other builds. Used by both collection layouts'
// pools. Internal; not installed.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MORPLATFORM_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define MORPLATFORM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define MORPLATFORM_POISON(p, n) ((void)(p), (void)(n))
#define MORPLATFORM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif
