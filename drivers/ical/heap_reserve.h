// The driver's heap, made ready for a calendar before it is read.
#ifndef DBC_DRIVERS_ICAL_HEAP_RESERVE_H_
#define DBC_DRIVERS_ICAL_HEAP_RESERVE_H_

#include <stddef.h>

namespace ical_driver {

// Grows the heap at once by about what reading a calendar of `calendar_bytes` takes (libical's
// tree of a calendar is some thirty times its text), and asks the system to back that part with
// huge pages where it can. A run then meets far fewer page faults and TLB misses: it allocates
// hundreds of thousands of small blocks, and their first touch of fresh memory is what most of
// its system time went to. Later growth is as usual. Nothing changes where the C library or the
// system does not allow it (a heap that cannot grow that far, huge pages switched off): the
// driver only runs slower. Call it once, before the calendar is read.
void ReserveHeapForCalendar(size_t calendar_bytes);

}  // namespace ical_driver

#endif  // DBC_DRIVERS_ICAL_HEAP_RESERVE_H_
