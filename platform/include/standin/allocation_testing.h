// standin/allocation_testing.h — making the C++ runtime's allocations fail,
// one after the other.
//
// A program linked with the `standin_allocation_faults` library (tests only;
// nothing else links it) has its global operator new and delete replaced by
// ones that count every allocation and can make chosen ones fail: the
// throwing forms throw std::bad_alloc, the nothrow forms return null.
// A refused allocation calls the new handler as one that found no memory
// does, so a program that notes failures there sees these too. A test
// fails allocation 0, then 1, then 2, ... of a run until a run makes fewer
// allocations than the index, so that every allocation has failed once.
//
// The counts are atomic: allocations on other threads count too, in the order
// they happen to come.
#pragma once

#include <cstdint>

namespace standin {

// Numbers the allocations from 0 again and makes `count` of them fail,
// starting with number `index`. With `newHandlerSees` false the new handler
// is not called for them, as it is not for an allocation a C library makes
// for itself: only what the failure itself tells (the exception, a null)
// can show that memory ran out.
void FailAllocation(uint64_t index, uint64_t count = 1, bool newHandlerSees = true);
// Allocations succeed again (the count goes on).
void StopFailingAllocations();
// Allocations made (or refused) since the last FailAllocation.
uint64_t AllocationCount();
// Whether an allocation has been refused since the last FailAllocation.
bool AllocationRefused();

}  // namespace standin
