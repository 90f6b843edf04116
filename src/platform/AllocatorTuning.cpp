#include "platform/AllocatorTuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void TuneAllocatorForPictures() {
#if defined(__GLIBC__)
  // Blocks below this come from the heap, not from a mapping of their own.
  constexpr int kMapThreshold = 8 * 1024 * 1024;
  // Free memory at the top of a heap is kept up to this much.
  constexpr int kTrimThreshold = 32 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}
