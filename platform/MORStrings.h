// String library of the platform: MORUnicodeString, the text of trace lines and hexadecimal
// values, and MORString, a narrow string that the marshalling service fills.
// Both keep short texts inline, so building a trace line costs no allocation.
#pragma once

#include <cstddef>

#include "MORPlatformExport.h"

class MORPLATFORM_API MORUnicodeString {
 public:
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  MORUnicodeString();
#endif
  MORUnicodeString(const char* const text);  // NOLINT: converting on purpose, like a literal
  MORUnicodeString(const MORUnicodeString& other);
  MORUnicodeString(MORUnicodeString&& other) noexcept;
  MORUnicodeString& operator=(const MORUnicodeString& other);
  MORUnicodeString& operator=(MORUnicodeString&& other) noexcept;
  ~MORUnicodeString();

  MORUnicodeString& Append(const MORUnicodeString& other);
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  // Appends `length` characters of `text`.
  MORUnicodeString& Append(const char* text, size_t length);
#endif

  // The text as a narrow C string, valid while the string lives unchanged.
  operator const char*() const { return _pText; }
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  size_t Length() const { return _length; }
#endif

 private:
  static constexpr size_t kInlineCapacity = 88;
  void Reserve(size_t capacity);
  void Release() noexcept;

  char* _pText;
  unsigned int _length;
  unsigned int _capacity;  // characters that fit before the terminating zero
  char _inline[kInlineCapacity];
};

class MORPLATFORM_API MORString {
 public:
  MORString();
  ~MORString();
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  MORString(const MORString& other);
  MORString& operator=(const MORString& other);

  void Assign(const char* text, size_t length);
  const char* Text() const { return _pText; }
  size_t Length() const { return _length; }
#endif

 private:
  static constexpr size_t kInlineCapacity = 24;
  char* _pText;
  unsigned int _length;
  unsigned int _capacity;  // characters that fit before the terminating zero
  char _inline[kInlineCapacity];
};
