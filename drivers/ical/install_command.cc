#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "drivers/ical/calendar_file.h"
#include "drivers/ical/calendar_props.h"
#include "drivers/ical/commands.h"

namespace ical_driver {
namespace {

const char* const kDriverProperties[] = {kEntryProp, kRecordIdProp, kRepeatProp, kOccurrenceProp};
constexpr char kDriverPrefix[] = "X-DATEBOOK-";
constexpr time_t kLastDayChecked = 2145916800;  // 2038-01-01

std::string Text(const char* text) {
  return text != nullptr ? text : "";
}

// Identifies a component for the import: its kind, UID and RECURRENCE-ID, or for a VTIMEZONE
// its TZID.
std::string Identity(icalcomponent* c) {
  std::string id = KindName(c);
  if (icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT) {
    icalproperty* tzid = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
    return id + "|" + (tzid != nullptr ? Text(icalproperty_get_tzid(tzid)) : "");
  }
  const std::string uid = Text(icalcomponent_get_uid(c));
  if (uid.empty()) return "";
  id += "|" + uid;
  if (icalproperty* rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
    id += "|" + Text(icalproperty_get_value_as_string(rid));
  }
  return id;
}

icalcomponent* FindByIdentity(icalcomponent* calendar, const std::string& id) {
  if (id.empty()) return nullptr;
  for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c;
       c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
    if (Identity(c) == id) return c;
  }
  return nullptr;
}

// The year from which all of the time zone's observances (STANDARD, DAYLIGHT) have begun: the
// latest of their DTSTART years.
int AllObservedFrom(icalcomponent* vtimezone) {
  int year = 1970;
  for (icalcomponent* c = icalcomponent_get_first_component(vtimezone, ICAL_ANY_COMPONENT); c;
       c = icalcomponent_get_next_component(vtimezone, ICAL_ANY_COMPONENT)) {
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY)) {
      year = std::max(year, icalproperty_get_dtstart(p).year);
    }
  }
  return year;
}

// The time zone's UTC offsets at noon UTC on every day from the start of `from_year` to 2037, as
// libical reads them.
std::vector<int> OffsetsOf(icalcomponent* vtimezone, int from_year) {
  icaltimezone* zone = icaltimezone_new();
  icaltimezone_set_component(zone, icalcomponent_new_clone(vtimezone));  // the zone owns it
  icaltimezone* utc = icaltimezone_get_utc_timezone();
  icaltimetype start = icaltime_null_date();
  start.year = from_year;
  start.month = 1;
  start.day = 1;
  std::vector<int> offsets;
  for (time_t t = icaltime_as_timet(start) + 43200; t < kLastDayChecked; t += 86400) {
    icaltimetype noon = icaltime_from_timet_with_zone(t, 0, utc);
    int daylight = 0;
    offsets.push_back(icaltimezone_get_utc_offset_of_utc_time(zone, &noon, &daylight));
  }
  icaltimezone_free(zone, 1);
  return offsets;
}

bool SameOffsets(icalcomponent* a, icalcomponent* b) {
  // Before (and in) the year an observance begins, libical has only the others to go by: the
  // comparison starts the year after.
  const int from = std::max(AllObservedFrom(a), AllObservedFrom(b)) + 1;
  return OffsetsOf(a, from) == OffsetsOf(b, from);
}

// Checks the imported time zones before anything is merged: a VTIMEZONE whose TZID the calendar
// (or an earlier VTIMEZONE of the file) already defines must give the same offsets in the years
// both define, since the events of both would be read with one of the two. Copies from two
// programs that differ only in names, URLs, stamps or how far back they go are the same zone.
bool CheckZones(icalcomponent* calendar, icalcomponent* imported, std::string* error) {
  std::map<std::string, std::pair<icalcomponent*, const char*>> zones;  // and where it is
  for (icalcomponent* source : {calendar, imported}) {
    for (icalcomponent* c = icalcomponent_get_first_component(source, ICAL_VTIMEZONE_COMPONENT); c;
         c = icalcomponent_get_next_component(source, ICAL_VTIMEZONE_COMPONENT)) {
      const std::string id = Identity(c);
      auto known = zones.find(id);
      if (known == zones.end()) {
        zones.emplace(id, std::make_pair(c, source == calendar ? "the calendar" : "the file"));
      } else if (source == imported && !SameOffsets(known->second.first, c)) {
        *error = "it defines the time zone \"" + id.substr(id.find('|') + 1) +
                 "\" differently from the one of that name that " + known->second.second +
                 " already holds; nothing was imported";
        return false;
      }
    }
  }
  return true;
}

// Merges the imported components into the calendar. A component with the identity of one the
// calendar holds replaces it and keeps the driver's properties, so that importing a file again
// neither doubles its events nor cuts them off from the handheld; a time zone the calendar has
// is kept (CheckZones made sure the imported one gives the same times). The file's
// calendar-level properties (its name, time zone, method, scale and others) are added where the
// calendar has none of that name; VERSION, PRODID and the driver's own stay the calendar's.
void Merge(icalcomponent* calendar, icalcomponent* imported) {
  // The components are moved, not copied: libical's copy of a component it does not know loses
  // the component's name.
  std::vector<icalcomponent*> components;
  for (icalcomponent* c = icalcomponent_get_first_component(imported, ICAL_ANY_COMPONENT); c;
       c = icalcomponent_get_next_component(imported, ICAL_ANY_COMPONENT)) {
    components.push_back(c);
  }
  for (icalcomponent* copy : components) {
    const std::string id = Identity(copy);
    icalcomponent* old = FindByIdentity(calendar, id);
    if (old != nullptr && icalcomponent_isa(copy) == ICAL_VTIMEZONE_COMPONENT) continue;
    icalcomponent_remove_component(imported, copy);
    if (old != nullptr) {
      for (const char* name : kDriverProperties) {
        RemoveX(copy, name);
        for (icalproperty* p : AllX(old, name)) {
          icalcomponent_add_property(copy, icalproperty_new_clone(p));
        }
      }
      icalcomponent_remove_component(calendar, old);
      icalcomponent_free(old);
    }
    icalcomponent_add_component(calendar, copy);
  }
  std::set<std::string> names;
  for (icalproperty* p = icalcomponent_get_first_property(calendar, ICAL_ANY_PROPERTY); p;
       p = icalcomponent_get_next_property(calendar, ICAL_ANY_PROPERTY)) {
    names.insert(Text(icalproperty_get_property_name(p)));
  }
  std::vector<icalproperty*> added;
  for (icalproperty* p = icalcomponent_get_first_property(imported, ICAL_ANY_PROPERTY); p;
       p = icalcomponent_get_next_property(imported, ICAL_ANY_PROPERTY)) {
    const std::string name = Text(icalproperty_get_property_name(p));
    if (names.count(name) != 0 || name.rfind(kDriverPrefix, 0) == 0 ||
        icalproperty_isa(p) == ICAL_XLICERROR_PROPERTY) {
      continue;
    }
    added.push_back(icalproperty_new_clone(p));
  }
  for (icalproperty* p : added) icalcomponent_add_property(calendar, p);
}

// One attempt; *replaced tells that another program saved the calendar meanwhile, so that
// nothing was written and the command can start over.
bool InstallOnce(const CDriverRequest& request, CDriverFailure* failure, bool* replaced) {
  CCalendarFile calendar(request.calendar_path, request.max_calendar_bytes);
  calendar.SetBeforeReplace(request.before_replace);
  std::string error;
  if (!calendar.Lock(&error)) return Fail(failure, kExitCalendar, error);
  bool changed = false;
  switch (calendar.Load(&error)) {
    case CCalendarFile::LoadResult::kLoaded:
      break;
    case CCalendarFile::LoadResult::kMissing:
      calendar.CreateEmpty();
      changed = true;
      break;
    case CCalendarFile::LoadResult::kFailed:
      return Fail(failure, kExitCalendar, error);
  }
  const std::string& source = request.file;
  struct stat info {};
  if (stat(source.c_str(), &info) == 0) {
    std::string text;
    bool missing = false;
    if (!ReadWholeFile(source, &text, &missing, &error, request.max_calendar_bytes)) {
      return Fail(failure, kExitCalendar, "cannot import " + source + ": " + error);
    }
    ComponentPtr imported = ParseCalendarText(text, &error, ParseCheck::kTolerant);
    if (imported == nullptr || !CheckZones(calendar.Calendar(), imported.get(), &error)) {
      return Fail(failure, kExitCalendar, "cannot import " + source + ": " + error);
    }
    // The imported components keep the lines the file gave them.
    CCalendarText imported_text;
    imported_text.Read(text, imported.get());
    calendar.Text()->Adopt(&imported_text);
    Merge(calendar.Calendar(), imported.get());
    changed = true;
  } else if (source.find('/') != std::string::npos ||
             (source.size() > 4 && strcasecmp(source.c_str() + source.size() - 4, ".ics") == 0)) {
    // A path that names nothing is a mistake in the setting, not a request for an empty calendar.
    return Fail(failure, kExitCalendar, "cannot import " + source + ": there is no such file");
  }
  if (changed && !calendar.Save({}, &error)) {
    *replaced = calendar.Replaced();
    return Fail(failure, *replaced ? kExitCalendar : kExitWrite, error);
  }
  return true;
}

}  // namespace

bool RunInstall(const CDriverRequest& request, CDriverFailure* failure) {
  return RunAttempts(InstallOnce, request, failure);
}

}  // namespace ical_driver
