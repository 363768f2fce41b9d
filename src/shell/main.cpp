#include <malloc.h>

#include "shell/zub.h"

int main(int argc, char** argv) {
  // Loading decodes pictures of several megabytes one after another, and a
  // playing video or a capture allocates frames as it goes. Kept in the heap
  // rather than mapped and unmapped each time (the default above 128 KiB),
  // their pages are faulted in once and then reused; a shot takes about a
  // fifth fewer page faults. The heap keeps up to the trim threshold of freed
  // memory: the two limits go together, as a high trim threshold alone only
  // lets the mapping threshold climb and map more.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  return runZub(argc, argv);
}
