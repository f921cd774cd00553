#include "drivers/ical/heap_reserve.h"

#include <limits.h>
#include <stdint.h>

#include <algorithm>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ical_driver {

#if defined(__linux__) && defined(__GLIBC__)

namespace {

constexpr size_t kMegabyte = size_t{1} << 20;
constexpr size_t kLeast = 32 * kMegabyte;
constexpr size_t kMost = 1024 * kMegabyte;
constexpr size_t kPerCalendarByte = 32;
constexpr uintptr_t kHugePage = 2 * kMegabyte;
// The C library's own padding of a growth of the heap, restored after the reserving one.
constexpr int kDefaultTopPad = 128 * 1024;
// Blocks below the size the C library maps on their own, so that they come from the heap.
constexpr size_t kProbeBytes = 64 * 1024;
constexpr int kMostProbes = 8;

}  // namespace

void ReserveHeapForCalendar(size_t calendar_bytes) {
  size_t reserve = kLeast;
  if (calendar_bytes > 0 && calendar_bytes < kMost / kPerCalendarByte) {
    reserve = std::max(reserve, calendar_bytes * kPerCalendarByte);
  } else if (calendar_bytes > 0) {
    reserve = kMost;
  }
  // Freeing must not hand the reserved part back to the system as soon as it lies unused.
  const size_t keep = std::min<size_t>(2 * reserve, INT_MAX);
  if (mallopt(M_TRIM_THRESHOLD, static_cast<int>(keep)) == 0) return;
  if (mallopt(M_TOP_PAD, static_cast<int>(reserve)) == 0) return;
  char* const before = static_cast<char*>(sbrk(0));
  // Small blocks are taken until one makes the heap grow, by the padding set above; volatile, so
  // that the compiler keeps the allocations it would otherwise see as unused.
  void* volatile probes[kMostProbes] = {};
  for (int i = 0; i < kMostProbes && static_cast<char*>(sbrk(0)) == before; ++i) {
    probes[i] = malloc(kProbeBytes);
  }
  char* const after = static_cast<char*>(sbrk(0));
  for (int i = 0; i < kMostProbes; ++i) free(probes[i]);
  mallopt(M_TOP_PAD, kDefaultTopPad);
  if (before == reinterpret_cast<char*>(-1) || after <= before) return;
  // Only whole huge pages inside the new part can be backed by one.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(before) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(after);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

#else

void ReserveHeapForCalendar(size_t) {}

#endif

}  // namespace ical_driver
