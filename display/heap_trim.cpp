/*
 * Trims the heap under glibc; with other C libraries, trimHeap does nothing.
 */
#include "display/heap_trim.h"

#include <malloc.h>

void trimHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}
