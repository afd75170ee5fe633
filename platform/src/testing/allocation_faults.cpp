// Replacement global allocation functions for standin/allocation_testing.h.
// Built apart from the rest of the stand-in (the `standin_allocation_faults`
// object library) so that only the tests that link it have them.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "standin/allocation_testing.h"

namespace {

std::atomic<uint64_t> made{0};
std::atomic<uint64_t> firstRefused{UINT64_MAX};
std::atomic<uint64_t> refusedCount{0};
std::atomic<bool> refused{false};
std::atomic<bool> handlerSees{true};

// True when this allocation is one to refuse.
bool Refuse() {
  const uint64_t number = made.fetch_add(1, std::memory_order_relaxed);
  const uint64_t first = firstRefused.load(std::memory_order_relaxed);
  if (number < first || number - first >= refusedCount.load(std::memory_order_relaxed)) return false;
  refused.store(true, std::memory_order_relaxed);
  return true;
}

// A refused allocation goes as one that found no memory does: the new
// handler, if any (and unless told otherwise), is called once (it may note
// the failure; it throws), then std::bad_alloc.
[[noreturn]] void NoMemory() {
  std::new_handler handler = handlerSees.load() ? std::get_new_handler() : nullptr;
  if (handler) handler();
  throw std::bad_alloc();
}

void* Allocate(std::size_t size) {
  void* memory = Refuse() ? nullptr : std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) NoMemory();
  return memory;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  void* memory = nullptr;
  const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  if (Refuse() || posix_memalign(&memory, align, size == 0 ? 1 : size) != 0) NoMemory();
  return memory;
}

}  // namespace

namespace standin {

void FailAllocation(uint64_t index, uint64_t count, bool newHandlerSees) {
  refusedCount.store(0);
  handlerSees.store(newHandlerSees);
  refused.store(false);
  made.store(0);
  firstRefused.store(index);
  refusedCount.store(count);
}

void StopFailingAllocations() { refusedCount.store(0); }

uint64_t AllocationCount() { return made.load(); }

bool AllocationRefused() { return refused.load(); }

}  // namespace standin

// The replacements pair malloc with free themselves; GCC, seeing free inlined
// where a delete stood, would take the pair for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept try {
  return Allocate(size);
} catch (const std::bad_alloc&) {
  return nullptr;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept try {
  return Allocate(size);
} catch (const std::bad_alloc&) {
  return nullptr;
}
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept try {
  return AllocateAligned(size, alignment);
} catch (const std::bad_alloc&) {
  return nullptr;
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept try {
  return AllocateAligned(size, alignment);
} catch (const std::bad_alloc&) {
  return nullptr;
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
