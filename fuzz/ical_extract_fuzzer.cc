// The iCalendar driver's extract on any calendar file (mutated from real calendars):
//  - it never crashes and never hangs (libFuzzer's -timeout bounds each input);
//  - when it fails, the calendar file is left as it was;
//  - when it succeeds, it wrote an exchange file that the driver's strict reader takes whole, and
//    no event that libical reads plainly is missing from it: every single event (no rule, no
//    RECURRENCE-ID, not cancelled) whose start is a date or a UTC time in the window has an entry
//    on its day, so an extract never answers with an empty or partial calendar it could not read;
//  - a second extract of the calendar it left writes the same exchange file and changes nothing
//    (not checked yet for a calendar with a time zone libical cannot read whole, or with control
//    bytes; see below).
#include <libical/ical.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "drivers/ical/commands.h"
#include "drivers/ical/exchange_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/ical_support.h"
#include "sdk/data_folder.h"

namespace {

using Day = std::tuple<int, int, int>;

time_t LocalMidnight(int year, int month, int day) {
  struct tm parts {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_isdst = -1;
  return mktime(&parts);
}

// The local days of the plainly readable single events that start in the window, each as often
// as such events start on it.
std::map<Day, int> PlainEventDays(const std::string& text, time_t from, time_t to) {
  std::map<Day, int> days;
  std::unique_ptr<icalcomponent, fuzz_support::CIcalFree> root(
      icalparser_parse_string(text.c_str()));
  for (icalcomponent* calendar : fuzz_support::Calendars(root.get())) {
    for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
      if (icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY) != nullptr ||
          icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY) != nullptr ||
          icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY) != nullptr ||
          icalcomponent_get_first_property(e, ICAL_STATUS_PROPERTY) != nullptr ||
          icalcomponent_get_first_property(e, ICAL_XLICERROR_PROPERTY) != nullptr) {
        continue;
      }
      icalproperty* dtstart = icalcomponent_get_first_property(e, ICAL_DTSTART_PROPERTY);
      if (dtstart == nullptr ||
          icalcomponent_get_next_property(e, ICAL_DTSTART_PROPERTY) != nullptr ||
          icalproperty_get_first_parameter(dtstart, ICAL_TZID_PARAMETER) != nullptr) {
        continue;
      }
      const icaltimetype start = icalproperty_get_dtstart(dtstart);
      if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start)) continue;
      time_t seconds = 0;
      if (start.is_date) {
        seconds = LocalMidnight(start.year, start.month, start.day);
      } else if (icaltime_is_utc(start)) {
        seconds = icaltime_as_timet(start);
      } else {
        continue;
      }
      if (seconds < from || seconds > to) continue;
      struct tm local {};
      localtime_r(&seconds, &local);
      ++days[Day(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)];
    }
  }
  return days;
}

// Whether a component below `c` (c included) holds a line libical could not read.
bool HasComplaint(icalcomponent* c) {
  if (icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY) != nullptr) return true;
  for (icalcomponent* s = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); s;
       s = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
    if (HasComplaint(s)) return true;
  }
  return false;
}

// Whether libical could not read a VTIMEZONE of the text whole. The driver refuses a zone whose
// offset cannot exist (the first such reproducer is a regression input now), but not yet every
// zone libical reads only in part, and a calendar written back with one can read differently; the
// second extract is not compared for those.
bool HasDamagedZone(const std::string& text) {
  std::unique_ptr<icalcomponent, fuzz_support::CIcalFree> root(
      icalparser_parse_string(text.c_str()));
  for (icalcomponent* calendar : fuzz_support::Calendars(root.get())) {
    for (icalcomponent* z = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT);
         z; z = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
      if (HasComplaint(z)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::SetUpDriver();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ical_driver::CDriverRequest request = fuzz_support::DriverRequest(DBC_EXTRACT_FILE_NAME);
  const std::string exchange_path = request.folder + request.file;
  fuzz_support::WriteFile(request.calendar_path, text);
  std::remove(exchange_path.c_str());

  ical_driver::CDriverFailure failure;
  if (!ical_driver::RunExtract(request, &failure)) {
    FUZZ_CHECK(failure.exit_code != ical_driver::kExitOk && !failure.message.empty(),
               "a failed extract without exit code or message");
    FUZZ_CHECK(fuzz_support::ReadFile(request.calendar_path) == text,
               "a failed extract changed the calendar");
    return 0;
  }
  const std::string exchange = fuzz_support::ReadFile(exchange_path);
  std::vector<ical_driver::CExchangeEntry> entries;
  std::string error;
  FUZZ_CHECK(ical_driver::ParseExchangeFile(exchange, &entries, &error),
             "the extract wrote an exchange file that the driver refuses");

  int year = 0, month = 0, day = 0;
  std::sscanf(fuzz_support::kToday, "%4d%2d%2d", &year, &month, &day);
  const time_t from = LocalMidnight(year, month, day);
  const time_t to = LocalMidnight(year, month, day + fuzz_support::kWindowDays + 1) - 1;
  std::map<Day, int> extracted;
  for (const ical_driver::CExchangeEntry& e : entries) ++extracted[Day(e.year, e.month, e.day)];
  for (const auto& [when, count] : PlainEventDays(text, from, to)) {
    FUZZ_CHECK(extracted[when] >= count, "a plainly readable event is missing from the extract");
  }

  if (HasDamagedZone(text)) return 0;
  const std::string calendar = fuzz_support::ReadFile(request.calendar_path);
  FUZZ_CHECK(ical_driver::RunExtract(request, &failure),
             "the calendar that an extract left fails the next extract");
  const std::string second = fuzz_support::ReadFile(exchange_path);
  if (second != exchange) {
    fuzz_support::ShowBytes("first extract", exchange.data(), exchange.size());
    fuzz_support::ShowBytes("second extract", second.data(), second.size());
  }
  FUZZ_CHECK(second == exchange, "a second extract wrote another exchange file");
  FUZZ_CHECK(fuzz_support::ReadFile(request.calendar_path) == calendar,
             "a second extract changed the calendar");
  return 0;
}
