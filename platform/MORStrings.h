// String library of the platform: MORUnicodeString, the text of trace lines and hexadecimal
// values, and MORString, a narrow string that the marshalling service fills.
// Both keep short texts inline, so building a trace line costs no allocation.
#pragma once

#include <cstddef>
#include <cstring>

#include "MORPlatformExport.h"

class MORPLATFORM_API MORUnicodeString {
 public:
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  MORUnicodeString() : _pText(_inline), _length(0), _capacity(kInlineCapacity - 1) {
    _inline[0] = '\0';
  }
#endif
  // NOLINTNEXTLINE: converting on purpose, like a literal
  MORUnicodeString(const char* const text)
      : _pText(_inline), _length(0), _capacity(kInlineCapacity - 1) {
    _inline[0] = '\0';
    if (text != nullptr && text[0] != '\0') AppendText(text);
  }
  MORUnicodeString(const MORUnicodeString& other);
  MORUnicodeString(MORUnicodeString&& other) noexcept;
  MORUnicodeString& operator=(const MORUnicodeString& other);
  MORUnicodeString& operator=(MORUnicodeString&& other) noexcept;
  ~MORUnicodeString() {
    if (_pText != _inline) delete[] _pText;
  }

  MORUnicodeString& Append(const MORUnicodeString& other) {
    if (other._length != 0) AppendChars(other._pText, other._length);
    return *this;
  }
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  // Appends `length` characters of `text`.
  MORUnicodeString& Append(const char* text, size_t length) {
    if (length != 0) AppendChars(text, length);
    return *this;
  }
#endif

  // The text as a narrow C string, valid while the string lives unchanged.
  operator const char*() const { return _pText; }
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  size_t Length() const { return _length; }
#endif

 private:
  static constexpr size_t kInlineCapacity = 88;
  // Appends the whole C string `text`.
  void AppendText(const char* text);
  void AppendChars(const char* text, size_t length);
  void Reserve(size_t capacity);
  void Release() noexcept;

  char* _pText;
  unsigned int _length;
  unsigned int _capacity;  // characters that fit before the terminating zero
  char _inline[kInlineCapacity];
};

class MORPLATFORM_API MORString {
 public:
  MORString() : _pText(_inline), _length(0), _capacity(kInlineCapacity - 1) { _inline[0] = '\0'; }
  ~MORString() {
    if (_pText != _inline) delete[] _pText;
  }
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  MORString(const MORString& other);
  MORString& operator=(const MORString& other);

  void Assign(const char* text, size_t length) {
    if (length > _capacity) Reallocate(length);
    if (length > 0) std::memmove(_pText, text, length);
    _length = static_cast<unsigned int>(length);
    _pText[_length] = '\0';
  }
  // Assign when the text fits the storage held; false, changing nothing, when it does not.
  bool AssignInPlace(const char* text, size_t length) {
    if (length > _capacity) return false;
    std::memmove(_pText, text, length);
    _length = static_cast<unsigned int>(length);
    _pText[_length] = '\0';
    return true;
  }
  // Assign of one character, REQUIRES: Capacity() >= 1.
  void AssignCharWithinCapacity(char c) {
    const char text[2] = {c, '\0'};
    std::memcpy(_pText, text, sizeof text);
    _length = 1;
  }
  const char* Text() const { return _pText; }
  size_t Length() const { return _length; }
  // Characters that fit before the terminating zero without reallocation.
  size_t Capacity() const { return _capacity; }
#endif

 private:
  static constexpr size_t kInlineCapacity = 24;
  // Room for `length` characters and the terminating zero; the text held is lost.
  void Reallocate(size_t length);
  char* _pText;
  unsigned int _length;
  unsigned int _capacity;  // characters that fit before the terminating zero
  char _inline[kInlineCapacity];
};
