/*
 * Caps glibc's malloc at two arenas shared by all threads.
 */
#include "platform/allocator_arenas.h"

#include <malloc.h>

void limitAllocatorArenas()
{
    constexpr int kArenas = 2;
    mallopt(M_ARENA_MAX, kArenas);
}
