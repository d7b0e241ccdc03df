#include "BenchStructureFile.h"

#include <cstdio>
#include <vector>

namespace MORPLMREBench {

namespace {

// A FILE* that is closed on every path; Close() reports whether everything reached the file.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path) : _pFile(std::fopen(path.c_str(), "w")) {
    if (_pFile != nullptr) std::setvbuf(_pFile, nullptr, _IOFBF, 1 << 20);
  }
  ~OutputFile() {
    if (_pFile != nullptr) std::fclose(_pFile);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* Get() const { return _pFile; }
  bool Close() {
    if (_pFile == nullptr) return false;
    const bool ok = std::ferror(_pFile) == 0;
    const bool closed = std::fclose(_pFile) == 0;
    _pFile = nullptr;
    return ok && closed;
  }

 private:
  std::FILE* _pFile;
};

const char* const kRelationTypes[3] = {"\"Proposed Activities\"", "\"Realized Activities\"",
                                       "ParameterAggregation"};

}  // namespace

bool WriteStructureFile(const Shape& shape, uint64_t seed, const std::string& path) {
  OutputFile out(path);
  if (out.Get() == nullptr) return false;
  std::fprintf(out.Get(), "# %zu relations over %u entities, seed %llu\n", shape.Relations(),
               shape.entities, static_cast<unsigned long long>(seed));
  for (size_t i = 0; i < shape.Relations(); ++i) {
    std::fprintf(out.Get(), "rel r%zu %s e%u e%u\n", i, kRelationTypes[i % 3], shape.aggregating[i],
                 shape.aggregated[i]);
  }
  std::vector<uint32_t> input(shape.entities);
  for (uint32_t i = 0; i < shape.entities; ++i) input[i] = i;
  Random random(seed * 31 + shape.Relations());
  Shuffle(input, random);
  const size_t perLine = 32;
  for (size_t k = 0; k < input.size(); k += perLine) {
    std::fputs("order", out.Get());
    for (size_t j = k; j < k + perLine && j < input.size(); ++j) {
      std::fprintf(out.Get(), " e%u", input[j]);
    }
    std::fputc('\n', out.Get());
  }
  return out.Close();
}

bool WritePairFile(const Shape& shape, const std::string& path) {
  OutputFile out(path);
  if (out.Get() == nullptr) return false;
  for (size_t i = 0; i < shape.Relations(); ++i) {
    std::fprintf(out.Get(), "e%u e%u\n", shape.aggregating[i], shape.aggregated[i]);
  }
  return out.Close();
}

}  // namespace MORPLMREBench
