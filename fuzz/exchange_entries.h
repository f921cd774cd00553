// Comparing exchange-file entries as the iCalendar driver's own codec reads them, for the targets
// that hold the conduit's reader and the driver's reader against each other.
#ifndef DBC_FUZZ_EXCHANGE_ENTRIES_H_
#define DBC_FUZZ_EXCHANGE_ENTRIES_H_

#include <string>
#include <vector>

#include "drivers/ical/exchange_file.h"

namespace fuzz_support {

// Whether two entries carry the same values. With zero_is_unset, a record ID or host entry number
// that is not set is taken as 0: the conduit holds 0 for none of either, and writes it so.
inline bool SameEntry(const ical_driver::CExchangeEntry& a, const ical_driver::CExchangeEntry& b,
                      bool zero_is_unset) {
  const uint32_t id_a = a.has_record_id ? a.record_id : 0;
  const uint32_t id_b = b.has_record_id ? b.record_id : 0;
  if (zero_is_unset ? id_a != id_b : (a.has_record_id != b.has_record_id || id_a != id_b)) {
    return false;
  }
  const int entry_a = zero_is_unset && a.entry_number < 0 ? 0 : a.entry_number;
  const int entry_b = zero_is_unset && b.entry_number < 0 ? 0 : b.entry_number;
  if (entry_a != entry_b || a.year != b.year || a.month != b.month || a.day != b.day ||
      a.untimed != b.untimed || a.status != b.status || a.alarm_advance != b.alarm_advance ||
      a.repeat != b.repeat || a.description != b.description || a.note != b.note) {
    return false;
  }
  if (!a.untimed && (a.start_minute != b.start_minute || a.end_minute != b.end_minute)) {
    return false;
  }
  if (a.alarm_advance != 0 && a.alarm_unit != b.alarm_unit) return false;
  return a.folded.value_or("") == b.folded.value_or("");
}

inline bool SameEntries(const std::vector<ical_driver::CExchangeEntry>& a,
                        const std::vector<ical_driver::CExchangeEntry>& b, bool zero_is_unset) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!SameEntry(a[i], b[i], zero_is_unset)) return false;
  }
  return true;
}

}  // namespace fuzz_support

#endif  // DBC_FUZZ_EXCHANGE_ENTRIES_H_
