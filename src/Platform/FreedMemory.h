// Hands back to the system the memory that the allocator holds free, so what a burst of work freed stops counting
// as resident.
#pragma once

namespace FreedMemory {
// Each thread that allocates gets an arena of its own from glibc, and what it frees stays resident there: after a
// read by many threads, the arenas together keep far more than any one read needs. Returns at once when another
// thread is already releasing.
void release();
} // namespace FreedMemory
