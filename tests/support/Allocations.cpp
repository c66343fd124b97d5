/*
 * Global operator new and delete go through malloc and free; counting uses atomics, so any thread
 * may allocate meanwhile.
 */
#include "support/Allocations.h"

#include <cstdlib>
#include <new>

namespace skedola::test {

std::atomic<bool> countingAllocations{false};
std::atomic<int> allocationsCounted{0};

}  // namespace skedola::test

void* operator new(std::size_t size) {
  if (skedola::test::countingAllocations.load(std::memory_order_relaxed)) ++skedola::test::allocationsCounted;
  // malloc(0) may return null, which would throw here, so zero asks for one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
