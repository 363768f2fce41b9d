#include "shell/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Loading touches about 90 MiB; the first part of the heap is laid out for
// that much, in the huge pages' own size and alignment.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHugeHeap = size_t{128} << 20;
constexpr size_t kDefaultTopPad = size_t{128} << 10;

uintptr_t alignDown(uintptr_t at) {
  return at & ~uintptr_t{kHugePage - 1};
}

}  // namespace

void setUpHeap() {
  // Loading decodes pictures of several megabytes one after another, and a
  // playing video or a capture allocates frames as it goes. Kept in the heap
  // rather than mapped and unmapped each time (the default above 128 KiB),
  // their pages are faulted in once and then reused. The heap keeps up to
  // the trim threshold of freed memory: the two limits go together, as a
  // high trim threshold alone only lets the mapping threshold climb and map
  // more.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // The heap grows once by enough for loading, and that part asks for
  // transparent huge pages: one page fault per 2 MiB instead of one per
  // 4 KiB (a shot: about 5,500 faults instead of 17,500, the time in the
  // kernel halved). Untouched, the reserve costs only address space; where
  // the system gives no huge pages this changes nothing.
  mallopt(M_TOP_PAD, static_cast<int>(kHugeHeap));
  void* first = std::malloc(1 << 20);
  const uintptr_t from = alignDown(reinterpret_cast<uintptr_t>(first) + kHugePage - 1);
  const uintptr_t to = alignDown(reinterpret_cast<uintptr_t>(sbrk(0)));
  // Only when the block came from the break-grown heap (a checking
  // allocator may serve it from elsewhere).
  if (first != nullptr && from < to && to - from <= kHugeHeap + kHugePage)
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  std::free(first);
  mallopt(M_TOP_PAD, static_cast<int>(kDefaultTopPad));
}
