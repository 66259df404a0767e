#include "Platform/FreedMemory.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void FreedMemory::release()
{
#if defined(__GLIBC__)
    // A trim walks every arena under its lock; two at once would only wait on each other.
    static std::atomic<bool> releasing{false};
    if (releasing.exchange(true))
        return;
    malloc_trim(0);
    releasing = false;
#endif
}
