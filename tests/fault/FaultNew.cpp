// The fault build's operator new: the allocation that KR_FAULT names
// ("new#<n>") throws std::bad_alloc, as an exhausted heap would make it;
// every other one is the library's ordinary allocation.
#include <cstdlib>
#include <new>

#include "FaultInjection.h"

void* operator new(std::size_t size) {
  if (fault::AllocationFails()) throw std::bad_alloc();
  for (;;) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

// Paired with the allocation above; the library's array and nothrow forms
// go through these two.
void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }
