// Counting the allocations a piece of code makes: operator new is replaced
// in every test program, and counts while `countingAllocations` is set.
#pragma once

#include <atomic>

namespace skedola::test {

extern std::atomic<bool> countingAllocations;
extern std::atomic<int> allocationsCounted;

}  // namespace skedola::test
