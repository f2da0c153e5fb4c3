/*
 * Searches this process's own readable memory for each needle's forms while leaving out the pages
 * that live Secrets stand on. Readable() lists the mapped regions and Guarded() gives the Secrets'
 * pages, sorted. Outside() cuts those pages out of each region, and FindInOwnMemory reads what is
 * left in overlapping chunks through ReadAt and searches each chunk. MakeNeedle builds the forms
 * as Secrets, so the scan passes over the needles themselves.
 */
#include "support/memory_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tresoria::testing {
namespace {

// A half-open address range: begin is included, end is not.
struct Range {
  uintptr_t begin, end;
};

// Bytes searched per step; each read takes a little more so that finds crossing a chunk's end are
// whole.
constexpr size_t kChunk = 256 * 1024;

size_t PageSize() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// The pages every live Secret stands on, sorted.
std::vector<Range> Guarded() {
  const uintptr_t page = PageSize();
  std::vector<Range> out;
  Secret::ForEachHeld([&](const unsigned char* at, size_t size) {
    const auto a = reinterpret_cast<uintptr_t>(at);
    // Widens to whole pages; for example, with 4096-byte pages, a 0x20-byte Secret at 0x1010 gives
    // [0x1000, 0x2000). The masks need the page size to be a power of two.
    out.push_back({a & ~(page - 1), (a + size + page - 1) & ~(page - 1)});
  });
  // Outside() only moves forward through the list, so it needs the ranges sorted by start.
  std::sort(out.begin(), out.end(),
            [](const Range& x, const Range& y) { return x.begin < y.begin; });
  return out;
}

// `r` less the guarded ranges.
std::vector<Range> Outside(Range r, const std::vector<Range>& guarded) {
  std::vector<Range> out;
  uintptr_t from = r.begin;
  for (const Range& g : guarded) {
    if (g.end <= from || g.begin >= r.end) continue;
    if (g.begin > from) out.push_back({from, g.begin});
    from = std::max(from, g.end);
  }
  if (from < r.end) out.push_back({from, r.end});
  return out;
}

// Every readable range of the process's memory.
std::vector<Range> Readable() {
  std::vector<Range> out;
#ifdef _WIN32
  MEMORY_BASIC_INFORMATION info;
  // Walks region by region up from address 0 until VirtualQuery fails past the top of the address
  // space.
  for (uintptr_t at = 0;
       VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == sizeof info;
       at = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize) {
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (info.State == MEM_COMMIT && (info.Protect & readable) && !(info.Protect & PAGE_GUARD)) {
      const auto base = reinterpret_cast<uintptr_t>(info.BaseAddress);
      out.push_back({base, base + info.RegionSize});
    }
    // A zero-size region would never move `at` forward.
    if (info.RegionSize == 0) break;
  }
#else
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return out;
  char line[512];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long begin = 0, end = 0;
    char perms[5] = {};
    // Only mappings whose permissions start with 'r' are kept.
    if (std::sscanf(line, "%lx-%lx %4s", &begin, &end, perms) != 3 || perms[0] != 'r') continue;
    // The kernel's own pages, which read as errors.
    if (std::strstr(line, "[vvar]") || std::strstr(line, "[vsyscall]")) continue;
    out.push_back({begin, end});
  }
  std::fclose(maps);
#endif
  return out;
}

// Reads [at, at + size) into `buffer`; the bytes read.
size_t ReadAt(uintptr_t at, unsigned char* buffer, size_t size) {
#ifdef _WIN32
  SIZE_T n = 0;
  if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(at), buffer, size,
                         &n)) {
    return 0;
  }
  return n;
#else
  // Opened once and kept for the process's life; if the open failed, each pread fails and the read
  // counts as 0 bytes.
  static const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  const ssize_t n = ::pread(mem, buffer, size, static_cast<off_t>(at));
  return n > 0 ? static_cast<size_t>(n) : 0;
#endif
}

}  // namespace

Needle MakeNeedle(std::string name, std::string_view text) {
  Needle needle{std::move(name), {}};
  needle.forms.emplace_back(text);
  // Each byte becomes a 16-bit little-endian unit with a zero high byte.
  Secret wide(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    wide.data()[2 * i] = static_cast<unsigned char>(text[i]);
    wide.data()[2 * i + 1] = 0;
  }
  needle.forms.push_back(std::move(wide));
  return needle;
}

std::vector<std::string> FindInOwnMemory(const std::vector<Needle>& needles) {
  // Starts at 1 so the overlap arithmetic below never goes under zero.
  size_t longest = 1;
  for (const Needle& n : needles) {
    for (const Secret& f : n.forms) longest = std::max(longest, f.size());
  }
  // The buffer is guarded memory too, so that what it last held is never
  // read back as a find.
  Secret buffer(kChunk + longest);
  const std::vector<Range> guarded = Guarded();
  std::vector<std::string> found;
  for (const Range& region : Readable()) {
    for (const Range& r : Outside(region, guarded)) {
      for (uintptr_t at = r.begin; at < r.end; at += kChunk) {
        // The extra longest - 1 bytes let a form that starts in the chunk's last byte still be
        // matched in full. For example, with longest = 8, up to kChunk + 7 bytes are read.
        const size_t want = std::min<uintptr_t>(kChunk + longest - 1, r.end - at);
        const size_t got = ReadAt(at, buffer.data(), want);
        for (const Needle& n : needles) {
          for (const Secret& f : n.forms) {
            // An empty form would match everywhere.
            if (f.empty() || got < f.size()) continue;
            const unsigned char* end = buffer.data() + got;
            for (const unsigned char* p = buffer.data();
                 (p = std::search(p, end, f.data(), f.data() + f.size())) != end; ++p) {
              // A find that starts in the overlap is the next chunk's.
              if (static_cast<size_t>(p - buffer.data()) >= kChunk) break;
              char where[80];
              std::snprintf(where, sizeof where, " at %#llx",
                            static_cast<unsigned long long>(at + (p - buffer.data())));
              // MakeNeedle pushes the UTF-8 form first, so the front form is UTF-8 and the other
              // is UTF-16.
              found.push_back(n.name + (&f == &n.forms.front() ? " (UTF-8)" : " (UTF-16)") + where);
            }
          }
        }
      }
    }
  }
  // Wipes the last chunk read before the buffer goes.
  buffer.Clear();
  return found;
}

}  // namespace tresoria::testing
