/*
 * Reads and writes the driver's non-standard properties and the time values of events on libical
 * components. Record IDs are eight hexadecimal digits, and entry numbers are at most four decimal
 * digits. An occurrence entry pairs an occurrence key with those two values. ReadZonedTime turns a
 * property value into a CZonedTime, which ToSeconds, InStyleOf and OccurrenceKey convert, and
 * NewTimeProperty and WriteTimeProperty turn back into properties.
 */
#include "drivers/ical/calendar_props.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "drivers/ical/exchange_file.h"
#include "drivers/ical/local_clock.h"
#include "drivers/ical/zone_names.h"

namespace ical_driver {

// Names are compared without regard to case, and matches are returned in the component's order.
// The result is empty when none match.
std::vector<icalproperty*> AllX(icalcomponent* c, const char* name) {
  std::vector<icalproperty*> found;
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
       p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
    const char* x_name = icalproperty_get_x_name(p);
    if (x_name != nullptr && strcasecmp(x_name, name) == 0) found.push_back(p);
  }
  return found;
}

// A property that is present but has a null value gives "" rather than nullopt, so that presence
// can still be told apart from absence.
std::optional<std::string> GetX(icalcomponent* c, const char* name) {
  const std::vector<icalproperty*> found = AllX(c, name);
  if (found.empty()) return std::nullopt;
  const char* value = icalproperty_get_x(found.front());
  return std::string(value != nullptr ? value : "");
}

// Removes and frees every match, so pointers taken earlier from AllX must not be used afterwards.
bool RemoveX(icalcomponent* c, const char* name) {
  const std::vector<icalproperty*> found = AllX(c, name);
  for (icalproperty* p : found) {
    icalcomponent_remove_property(c, p);
    icalproperty_free(p);
  }
  return !found.empty();
}

// Skips the write only when exactly one property of that name exists and it already holds value.
// Two duplicates with the same value are still collapsed into one, and that counts as a change.
bool SetX(icalcomponent* c, const char* name, const std::string& value) {
  const std::vector<icalproperty*> found = AllX(c, name);
  if (found.size() == 1) {
    const char* old = icalproperty_get_x(found.front());
    if (old != nullptr && value == old) return false;
  }
  RemoveX(c, name);
  icalproperty* p = icalproperty_new_x(value.c_str());
  icalproperty_set_x_name(p, name);
  icalcomponent_add_property(c, p);
  return true;
}

// Always eight upper-case hex digits, zero padded; for example, 26 gives "0000001A".
std::string FormatRecordId(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(id));
  return text;
}

// Accepts one to eight hex digits in either case, with no sign or prefix, so the value cannot
// overflow 32 bits; for example, "1a" gives 26. *id is left untouched on failure.
bool ParseRecordId(const std::string& text, uint32_t* id) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  *id = value;
  return true;
}

namespace {

// At most four decimal digits, so the value never exceeds 9999. Leading zeros are accepted: "0017"
// gives 17.
bool ParseNumber(const std::string& text, int* number) {
  if (text.empty() || text.size() > 4) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *number = value;
  return true;
}

}  // namespace

// Returns -1 when the property is missing, is not all digits, or exceeds kMaxEntryNumber.
int EntryNumberOf(icalcomponent* c) {
  const std::optional<std::string> value = GetX(c, kEntryProp);
  int number = -1;
  if (!value || !ParseNumber(*value, &number) || number > kMaxEntryNumber) return -1;
  return number;
}

bool ParseOccurrenceEntry(const std::string& value, COccurrenceEntry* out) {
  char key[32], number[16], id[16];
  // The value is split on whitespace into at most three words. For example, "20240301T090000Z 18
  // 0000001B" gives that key, number 18 and record ID 27.
  const int n = std::sscanf(value.c_str(), "%31s %15s %15s", key, number, id);
  if (n < 2 || !ParseNumber(number, &out->number) || out->number > kMaxEntryNumber) return false;
  out->key = key;
  // A third word must be a valid record ID, or the whole value is rejected. Two words are valid
  // without an ID. Key and number may already be stored in *out when it fails.
  out->has_record_id = n == 3 && ParseRecordId(id, &out->record_id);
  return n == 2 || out->has_record_id;
}

// This is the inverse of ParseOccurrenceEntry: key "20240301", number 18 and ID 27 give "20240301
// 18 0000001B".
std::string FormatOccurrenceEntry(const COccurrenceEntry& entry) {
  std::string text = entry.key + " " + std::to_string(entry.number);
  if (entry.has_record_id) text += " " + FormatRecordId(entry.record_id);
  return text;
}

bool ReadZonedTime(icalcomponent* calendar, icalproperty* prop, icaltimetype value, CZonedTime* out,
                   std::string* error) {
  // *out is reset first, so a failure leaves the time with no zone and no TZID.
  out->time = value;
  out->zone = nullptr;
  out->tzid.clear();
  // Only the time's shape is checked: February allows 29 in every year, and a second of 60 passes.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (value.year < 1 || value.month < 1 || value.month > 12 || value.day < 1 ||
      value.day > kDays[value.month - 1] || value.hour > 23 || value.minute > 59 ||
      value.second > 60) {
    *error = std::string("the time ") + icaltime_as_ical_string(value) + " does not exist";
    return false;
  }
  // A date has no zone; any TZID parameter is ignored.
  if (value.is_date) {
    out->time.zone = nullptr;
    return true;
  }
  // A TZID is looked up in the calendar's VTIMEZONEs first and, failing that, through ZoneNamedBy.
  icalparameter* param = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
  if (param != nullptr && icalparameter_get_tzid(param) != nullptr) {
    out->tzid = icalparameter_get_tzid(param);
    icaltimezone* zone = icalcomponent_get_timezone(calendar, out->tzid.c_str());
    const bool unusable = zone != nullptr && !IsUsableZone(icaltimezone_get_component(zone));
    // A VTIMEZONE that cannot place a time (parts without DTSTART, as some exports write them)
    // gives way to the zone its TZID names.
    if (zone == nullptr || unusable) zone = ZoneNamedBy(out->tzid);
    // The error text differs depending on whether the calendar had a VTIMEZONE of that name that
    // could not be used.
    if (zone == nullptr) {
      *error = "the time zone \"" + out->tzid + "\" is " +
               (unusable ? "incomplete in the calendar (its parts lack DTSTART or offsets) and "
                           "names no zone known here"
                         : "neither in the calendar nor known here");
      return false;
    }
    out->zone = zone;
  } else if (icaltime_is_utc(value)) {
    out->zone = icaltimezone_get_utc_timezone();
  }
  out->time.zone = out->zone;
  return true;
}

time_t ToSeconds(const CZonedTime& t) {
  // A date counts from local midnight. A floating time is passed as minutes of the day with the
  // seconds added after: 09:30:15 gives 570 minutes plus 15 seconds.
  if (t.time.is_date) return MakeLocal(t.time.year, t.time.month, t.time.day, 0);
  if (t.zone == nullptr) {
    return MakeLocal(t.time.year, t.time.month, t.time.day, t.time.hour * 60 + t.time.minute) +
           t.time.second;
  }
  return icaltime_as_timet_with_zone(t.time, t.zone);
}

CZonedTime InStyleOf(const CZonedTime& like, time_t seconds) {
  CZonedTime out;
  // A floating style breaks the instant into local wall-clock fields, leaving zone null and tzid
  // empty.
  if (like.IsFloating()) {
    struct tm parts {};
    localtime_r(&seconds, &parts);
    out.time = icaltime_null_time();
    out.time.year = parts.tm_year + 1900;
    out.time.month = parts.tm_mon + 1;
    out.time.day = parts.tm_mday;
    out.time.hour = parts.tm_hour;
    out.time.minute = parts.tm_min;
    out.time.second = parts.tm_sec;
    return out;
  }
  if (like.IsDate() || like.zone == icaltimezone_get_utc_timezone()) {
    out.zone = icaltimezone_get_utc_timezone();
  } else {
    out.zone = like.zone;
    out.tzid = like.tzid;
  }
  // The 0 makes the result a date-time, even when like is a date.
  out.time = icaltime_from_timet_with_zone(seconds, 0, out.zone);
  return out;
}

std::string OccurrenceKey(const CZonedTime& t) {
  char text[32];
  if (t.IsDate()) {
    std::snprintf(text, sizeof text, "%04d%02d%02d", t.time.year, t.time.month, t.time.day);
    return text;
  }
  if (t.IsFloating()) {
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", t.time.year, t.time.month,
                  t.time.day, t.time.hour, t.time.minute, t.time.second);
    return text;
  }
  // A zoned time is keyed in UTC, so the same instant gives the same key whatever zone it is
  // written in.
  const icaltimetype utc = icaltime_convert_to_zone(t.time, icaltimezone_get_utc_timezone());
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", utc.year, utc.month, utc.day,
                utc.hour, utc.minute, utc.second);
  return text;
}

bool TimeOfOccurrenceKey(const std::string& key, const CZonedTime& like, CZonedTime* out) {
  icaltimetype t = icaltime_null_time();
  int n = 0;
  // The key's length picks its form: 8 for a date, 15 for a floating time, 16 for UTC. A date key
  // ignores like.
  if (key.size() == 8) {
    n = std::sscanf(key.c_str(), "%4d%2d%2d", &t.year, &t.month, &t.day);
    if (n != 3) return false;
    t.is_date = 1;
    out->time = t;
    out->zone = nullptr;
    out->tzid.clear();
    return true;
  }
  n = std::sscanf(key.c_str(), "%4d%2d%2dT%2d%2d%2d", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                  &t.second);
  if (n != 6 || (key.size() != 15 && key.size() != 16)) return false;
  if (key.size() == 15) {
    out->time = t;
    out->zone = nullptr;
    out->tzid.clear();
    return true;
  }
  t.zone = icaltimezone_get_utc_timezone();
  *out = InStyleOf(like, icaltime_as_timet_with_zone(t, t.zone));
  return true;
}

icalproperty* NewTimeProperty(icalproperty_kind kind, const CZonedTime& t) {
  icaltimetype value = t.time;
  // A time in a named zone is written as its wall-clock time with the TZID parameter.
  if (!t.tzid.empty()) value.zone = nullptr;
  icalproperty* p = icalproperty_new(kind);
  switch (kind) {
    case ICAL_DTSTART_PROPERTY:
      icalproperty_set_dtstart(p, value);
      break;
    case ICAL_DTEND_PROPERTY:
      icalproperty_set_dtend(p, value);
      break;
    case ICAL_RECURRENCEID_PROPERTY:
      icalproperty_set_recurrenceid(p, value);
      break;
    case ICAL_EXDATE_PROPERTY:
      icalproperty_set_exdate(p, value);
      break;
    default:
      break;
  }
  // Dates get VALUE=DATE, so that the value is read back as a date.
  if (t.IsDate()) icalproperty_set_parameter(p, icalparameter_new_value(ICAL_VALUE_DATE));
  if (!t.tzid.empty()) icalproperty_set_parameter(p, icalparameter_new_tzid(t.tzid.c_str()));
  return p;
}

void WriteTimeProperty(icalcomponent* c, icalproperty_kind kind, const CZonedTime& t) {
  // Every existing property of that kind is removed first, so c ends with exactly one.
  RemoveProperties(c, kind);
  icalcomponent_add_property(c, NewTimeProperty(kind, t));
}

void RemoveProperties(icalcomponent* c, icalproperty_kind kind) {
  // Fetches the first property again after each removal, instead of stepping with next, so the
  // loop never steps on from a property it has just freed.
  for (icalproperty* p = icalcomponent_get_first_property(c, kind); p != nullptr;
       p = icalcomponent_get_first_property(c, kind)) {
    icalcomponent_remove_property(c, p);
    icalproperty_free(p);
  }
}

}  // namespace ical_driver
