// The count of allocations that found no memory, which every service of the
// stand-in notes where it meets one (internal.h): the device marks a frame
// incomplete when the count moved while the frame was drawn.
#include <atomic>
#include <cstdint>

#include "internal.h"

namespace standin::internal {
namespace {
std::atomic<uint64_t> outOfMemory{0};
}  // namespace

void NoteOutOfMemory() { outOfMemory.fetch_add(1, std::memory_order_relaxed); }

uint64_t OutOfMemoryCount() { return outOfMemory.load(std::memory_order_relaxed); }

}  // namespace standin::internal
