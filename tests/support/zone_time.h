// Instants of local wall times in a named zone, and the events of an iCalendar text as a test
// reads them back: what a person would see, independent of the driver's own code.
#ifndef DBC_TESTS_SUPPORT_ZONE_TIME_H_
#define DBC_TESTS_SUPPORT_ZONE_TIME_H_

#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/support/text_lines.h"

namespace test_support {

// Seconds since 1970 of a local wall time in `zone` (the first of two in a repeated hour).
inline time_t InstantIn(const std::string& zone, int year, int month, int day, int hour,
                        int minute) {
  const char* old = getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", zone.c_str(), 1);
  tzset();
  struct tm parts {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_isdst = -1;
  const time_t t = mktime(&parts);
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  return t;
}

// The same for a day written YYYYMMDD or YYYY-MM-DD.
inline time_t InstantIn(const std::string& zone, const std::string& day, int hour, int minute) {
  const bool dashes = day.size() == 10;
  return InstantIn(zone, std::stoi(day.substr(0, 4)), std::stoi(day.substr(dashes ? 5 : 4, 2)),
                   std::stoi(day.substr(dashes ? 8 : 6, 2)), hour, minute);
}

// "YYYYMMDDTHHMMSSZ" of an instant.
inline std::string Utc(time_t t) {
  struct tm parts {};
  gmtime_r(&t, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// One VEVENT of a calendar, as read back from its lines.
struct CReadEvent {
  std::string summary;
  std::string dtstart;  // the whole DTSTART line
  bool recurring = false;
  bool override = false;  // has RECURRENCE-ID
  size_t exdates = 0;

  // The start as an instant; floating times are read in `zone`, dates at 00:00 in it.
  time_t Start(const std::string& zone) const {
    const size_t colon = dtstart.rfind(':');
    const std::string value = dtstart.substr(colon + 1);
    std::string in = zone;
    const size_t tzid = dtstart.find("TZID=");
    if (tzid != std::string::npos) in = dtstart.substr(tzid + 5, colon - tzid - 5);
    if (value.size() == 16 && value.back() == 'Z') in = "UTC";
    if (value.size() == 8) return InstantIn(in, value, 0, 0);
    return InstantIn(in, value.substr(0, 8), std::stoi(value.substr(9, 2)),
                     std::stoi(value.substr(11, 2)));
  }
  bool untimed() const { return dtstart.find("VALUE=DATE:") != std::string::npos; }
};

// The VEVENTs of a calendar text (their own properties, not those of their alarms).
inline std::vector<CReadEvent> ReadEvents(const std::string& calendar) {
  std::vector<CReadEvent> events;
  CReadEvent event;
  int depth = 0;  // components open inside the current VEVENT
  bool inside = false;
  for (const std::string& line : Lines(calendar)) {
    if (!inside) {
      if (line == "BEGIN:VEVENT") {
        inside = true;
        depth = 0;
        event = CReadEvent();
      }
      continue;
    }
    if (line.rfind("BEGIN:", 0) == 0) {
      ++depth;
    } else if (line.rfind("END:", 0) == 0) {
      if (depth == 0) {
        events.push_back(event);
        inside = false;
      } else {
        --depth;
      }
    } else if (depth == 0) {
      const std::string name = line.substr(0, line.find_first_of(":;"));
      if (name == "SUMMARY") event.summary = line.substr(line.find(':') + 1);
      if (name == "DTSTART") event.dtstart = line;
      if (name == "RRULE" || name == "RDATE") event.recurring = true;
      if (name == "RECURRENCE-ID") event.override = true;
      if (name == "EXDATE") ++event.exdates;
    }
  }
  return events;
}

// The starts of the calendar's events whose SUMMARY is `summary`.
inline std::vector<time_t> StartsOf(const std::string& calendar, const std::string& summary,
                                    const std::string& zone) {
  std::vector<time_t> starts;
  for (const CReadEvent& event : ReadEvents(calendar)) {
    if (event.summary == summary && !event.dtstart.empty()) starts.push_back(event.Start(zone));
  }
  return starts;
}

}  // namespace test_support

#endif  // DBC_TESTS_SUPPORT_ZONE_TIME_H_
