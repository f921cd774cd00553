// Calendar days in local time, for the window and the occurrences of repeating events: days are
// compared as local calendar dates, never as seconds, so that a day of 23 or 25 hours is one day
// like any other.
#ifndef DBC_CONDUIT_HOSTCAL_LOCAL_DAYS_H_
#define DBC_CONDUIT_HOSTCAL_LOCAL_DAYS_H_

#include <stdint.h>

#include "tablelib/local_time.h"

// The local calendar day (days since 1970) of a time.
inline int64_t LocalDay(int32_t time) {
  int64_t day = 0;
  if (!tablelib::LocalDayOf(time, &day)) day = time / 86400;
  return day;
}

// 00:00 local time of a calendar day (the first valid time of it when the clock jumps at
// midnight); false when it does not fit a time value.
inline bool DayStart(int64_t day, int32_t* time) {
  const tablelib::CCivilDate date = tablelib::CivilFromDays(day);
  return tablelib::MakeLocalTime(date.year, date.month, date.day, 0, 0, 0, time);
}

#endif  // DBC_CONDUIT_HOSTCAL_LOCAL_DAYS_H_
