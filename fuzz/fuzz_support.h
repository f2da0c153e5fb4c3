#ifndef TRESORIA_FUZZ_FUZZ_SUPPORT_H_
#define TRESORIA_FUZZ_FUZZ_SUPPORT_H_

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tresoria::fuzz {

// One scratch directory per process, reused by every input.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tresoria-fuzz-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    return tmpl;
  }();
  return dir;
}

inline void WriteFile(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size()) abort();
  std::fclose(f);
}

inline std::string ReadFile(const std::string& path) {
  std::string data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) abort();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  std::fclose(f);
  return data;
}

// The line rules written out the plain way, one byte at a time, as the
// oracle the buffered reader is checked against.
inline std::vector<std::string> ReferenceLines(const std::string& data) {
  std::vector<std::string> lines;
  size_t end = data.find('\x1a');
  if (end == std::string::npos) end = data.size();
  size_t i = 0;
  while (i < end) {
    std::string line;
    while (i < end && data[i] != '\r') line += data[i++];
    if (i < end) {
      ++i;
      if (i < end && data[i] == '\n') ++i;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace tresoria::fuzz

#endif  // TRESORIA_FUZZ_FUZZ_SUPPORT_H_
