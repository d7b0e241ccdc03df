// System library of the platform stand-in: raw pointer collections and binary values.
#include "MORSystem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

void MORCollecIndexOutOfRange(const char* collection, int position, int count) {
  std::fprintf(stderr, "%s: position %d outside 1..%d\n", collection, position, count);
  std::abort();
}

namespace {
void** AllocatePointers(int count) {
  return static_cast<void**>(::operator new(static_cast<size_t>(count) * sizeof(void*)));
}
}  // namespace

MORRawCollPV::MORRawCollPV(int initialSize) : _size(0), _capacity(0) {
  _storage.heap = nullptr;
  if (initialSize == 1) {
    _capacity = 1;
    _storage.single = nullptr;
  } else if (initialSize >= 2) {
    _storage.heap = AllocatePointers(initialSize);
    _capacity = initialSize;
  }
}

MORRawCollPV::MORRawCollPV(const MORRawCollPV& other) : _size(0), _capacity(0) {
  _storage.heap = nullptr;
  if (other._size == 1) {
    _capacity = 1;
    _storage.single = other.Data()[0];
  } else if (other._size >= 2) {
    _storage.heap = AllocatePointers(other._size);
    _capacity = other._size;
    std::memcpy(_storage.heap, other.Data(), static_cast<size_t>(other._size) * sizeof(void*));
  }
  _size = other._size;
}

MORRawCollPV& MORRawCollPV::operator=(const MORRawCollPV& other) {
  if (this == &other) return *this;
  if (other._size > _capacity) {
    if (other._size == 1) {
      _capacity = 1;
      _storage.single = nullptr;
    } else {
      void** pData = AllocatePointers(other._size);
      ReleaseHeap();
      _storage.heap = pData;
      _capacity = other._size;
    }
  }
  if (other._size > 0)
    std::memcpy(Data(), other.Data(), static_cast<size_t>(other._size) * sizeof(void*));
  _size = other._size;
  return *this;
}

MORRawCollPV::~MORRawCollPV() { ReleaseHeap(); }

void MORRawCollPV::Grow() {
  if (_capacity == 0) {
    _capacity = 1;
    _storage.single = nullptr;
    return;
  }
  if (_capacity > 0x3FFFFFFF) throw std::bad_alloc();
  const int capacity = _capacity == 1 ? 4 : _capacity * 2;
  void** pData = AllocatePointers(capacity);
  if (_size > 0) std::memcpy(pData, Data(), static_cast<size_t>(_size) * sizeof(void*));
  ReleaseHeap();
  _storage.heap = pData;
  _capacity = capacity;
}

int MORRawCollPV::Locate(void* p, int from) const {
  void* const* pData = Data();
  for (int i = from < 1 ? 1 : from; i <= _size; ++i)
    if (pData[i - 1] == p) return i;
  return 0;
}

void MORRawCollPV::RemoveAll(MORCollec::MemoryHandling handling) {
  _size = 0;
  if (handling == MORCollec::ReleaseMemory) {
    ReleaseHeap();
    _storage.heap = nullptr;
    _capacity = 0;
  }
}

int MORRawCollPV::operator!=(const MORRawCollPV& other) const {
  if (_size != other._size) return 1;
  if (_size == 0) return 0;
  return std::memcmp(Data(), other.Data(), static_cast<size_t>(_size) * sizeof(void*)) != 0;
}

int MORRawCollPV::RemoveValue(void* p) {
  const int position = Locate(p, 1);
  if (position != 0) RemovePosition(position, 1);
  return position;
}

int MORRawCollPV::RemovePosition(int position, unsigned int count) {
  if (position < 1 || position > _size || count == 0) return 0;
  const int available = _size - position + 1;
  const int removed =
      count < static_cast<unsigned int>(available) ? static_cast<int>(count) : available;
  void** pData = Data();
  std::memmove(pData + position - 1, pData + position - 1 + removed,
               static_cast<size_t>(_size - (position - 1) - removed) * sizeof(void*));
  _size -= removed;
  return removed;
}

void MORRawCollPV::RemovePosition(int position) { RemovePosition(position, 1); }

MORDbBinary::MORDbBinary(short length) : _pData(_inline), _length(0), _capacity(kInlineCapacity) {
  if (length > 0) {
    SetValue(nullptr, static_cast<unsigned int>(length));
  }
}

MORDbBinary::MORDbBinary(const MORDbBinary& other) : MORDbBinary(0) {
  SetValue(other._pData, other._length);
}

MORDbBinary& MORDbBinary::operator=(const MORDbBinary& other) {
  if (this != &other) SetValue(other._pData, other._length);
  return *this;
}

MORDbBinary::~MORDbBinary() {
  if (_pData != _inline) delete[] _pData;
}

void MORDbBinary::SetValue(const void* bytes, unsigned int length) {
  if (length > _capacity) {
    unsigned char* pData = new unsigned char[length];
    if (_pData != _inline) delete[] _pData;
    _pData = pData;
    _capacity = length;
  }
  if (bytes != nullptr) {
    std::memmove(_pData, bytes, length);
  } else if (length > 0) {
    std::memset(_pData, 0, length);
  }
  _length = length;
}

MORUnicodeString MORDbBinary::GetHexaValue() const {
  static const char kDigits[] = "0123456789ABCDEF";
  char buffer[2 * kInlineCapacity];
  MORUnicodeString text;
  unsigned int done = 0;
  while (done < _length) {
    unsigned int chunk = _length - done < kInlineCapacity ? _length - done : kInlineCapacity;
    for (unsigned int i = 0; i < chunk; ++i) {
      buffer[2 * i] = kDigits[_pData[done + i] >> 4];
      buffer[2 * i + 1] = kDigits[_pData[done + i] & 0xF];
    }
    text.Append(buffer, 2 * chunk);
    done += chunk;
  }
  return text;
}
