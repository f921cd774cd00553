#include "drivers/ical/event_writer.h"

#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "drivers/ical/calendar_props.h"
#include "drivers/ical/event_text.h"
#include "drivers/ical/handheld_charset.h"
#include "drivers/ical/local_clock.h"

namespace ical_driver {
namespace {

constexpr char kUidDomain[] = "@datebook-conduit";
constexpr char kAlarmText[] = "Reminder";

icaltimetype UtcNow() {
  return icaltime_from_timet_with_zone(time(nullptr), 0, icaltimezone_get_utc_timezone());
}

std::string NewUid() {
  std::random_device random;
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%08x-%08x-%08x", random(), random(), random(), random());
  return std::string(text) + kUidDomain;
}

bool HoldsUid(icalcomponent* calendar, const std::string& uid) {
  for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); e;
       e = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
    const char* other = icalcomponent_get_uid(e);
    if (other != nullptr && uid == other) return true;
  }
  return false;
}

bool SameTimes(const CExchangeEntry& a, const CExchangeEntry& b) {
  if (a.untimed != b.untimed || a.year != b.year || a.month != b.month || a.day != b.day) {
    return false;
  }
  return a.untimed || (a.start_minute == b.start_minute && a.end_minute == b.end_minute);
}

bool SameAlarm(const CExchangeEntry& a, const CExchangeEntry& b) {
  return a.alarm_advance == b.alarm_advance &&
         (a.alarm_advance == 0 || a.alarm_unit == b.alarm_unit);
}

// The same folded text, or two that the conduit reads alike (a ";" right after the first 60
// bytes, or a last ";" with nothing after it, reads as if it were not there): rewriting the event
// for such a difference would only change the host's own text.
bool SameText(const CExchangeEntry& a, const CExchangeEntry& b) {
  const std::string mine = FoldedTextOf(a);
  const std::string theirs = FoldedTextOf(b);
  if (mine == theirs) return true;
  std::string my_description, my_note, their_description, their_note;
  SplitAsConduitReads(mine, &my_description, &my_note);
  SplitAsConduitReads(theirs, &their_description, &their_note);
  return my_description == their_description && my_note == their_note;
}

CZonedTime Date(int year, int month, int day) {
  CZonedTime t;
  t.time = icaltime_null_date();
  t.time.year = year;
  t.time.month = month;
  t.time.day = day;
  return t;
}

CZonedTime DaysLater(const CZonedTime& date, int days) {
  CZonedTime t = date;
  icaltime_adjust(&t.time, days, 0, 0, 0);
  return t;
}

// Writes DTSTART and DTEND. `style` is the start the event had (its zone is kept); `length`,
// when positive, is used for the end instead of the entry's end time.
void WriteTimes(icalcomponent* event, const CZonedTime& style, const CExchangeEntry& entry,
                time_t length) {
  RemoveProperties(event, ICAL_DURATION_PROPERTY);
  if (entry.untimed) {
    const CZonedTime start = Date(entry.year, entry.month, entry.day);
    WriteTimeProperty(event, ICAL_DTSTART_PROPERTY, start);
    WriteTimeProperty(event, ICAL_DTEND_PROPERTY, DaysLater(start, 1));
    return;
  }
  const time_t start = MakeLocal(entry.year, entry.month, entry.day, entry.start_minute);
  time_t end =
      length > 0 ? start + length : MakeLocal(entry.year, entry.month, entry.day, entry.end_minute);
  if (end < start) end = start;
  WriteTimeProperty(event, ICAL_DTSTART_PROPERTY, InStyleOf(style, start));
  if (end > start) {
    WriteTimeProperty(event, ICAL_DTEND_PROPERTY, InStyleOf(style, end));
  } else {
    // A time without a length ends when it starts; DTEND would have to be later.
    RemoveProperties(event, ICAL_DTEND_PROPERTY);
  }
}

void WriteAlarm(icalcomponent* event, const CExchangeEntry& entry) {
  if (entry.alarm_advance == 0) {
    for (icalcomponent* a = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT);
         a != nullptr; a = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT)) {
      icalcomponent_remove_component(event, a);
      icalcomponent_free(a);
    }
    return;
  }
  icaltriggertype trigger;
  trigger.time = icaltime_null_time();
  // Written in the entry's own unit (-PT72H, not -P3D), so that the extract gives that unit back.
  trigger.duration = icaldurationtype_null_duration();
  trigger.duration.is_neg = 1;
  const unsigned advance = static_cast<unsigned>(entry.alarm_advance);
  switch (entry.alarm_unit) {
    case AlarmUnit::kMinutes:
      trigger.duration.minutes = advance;
      break;
    case AlarmUnit::kHours:
      trigger.duration.hours = advance;
      break;
    case AlarmUnit::kDays:
      trigger.duration.days = advance;
      break;
  }
  icalcomponent* alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT);
  if (alarm == nullptr) {
    alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icalcomponent_add_property(alarm, icalproperty_new_description(kAlarmText));
    icalcomponent_add_component(event, alarm);
  }
  RemoveProperties(alarm, ICAL_TRIGGER_PROPERTY);
  icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
}

void WriteBookkeeping(icalcomponent* event, const CExchangeEntry& entry, bool* changed) {
  if (entry.has_record_id) *changed |= SetX(event, kRecordIdProp, FormatRecordId(entry.record_id));
  *changed |= entry.repeat ? SetX(event, kRepeatProp, "1") : RemoveX(event, kRepeatProp);
}

// The entry's description for a message on the terminal, in UTF-8.
std::string DescriptionOf(const CExchangeEntry& entry) {
  return FromHandheld(entry.description);
}

bool EndLiesOnLaterDay(const CInstance& instance) {
  if (instance.start.IsDate() || instance.end_seconds <= instance.start_seconds) return false;
  const CLocalDate start = BreakDownLocal(instance.start_seconds);
  const CLocalDate end = BreakDownLocal(instance.end_seconds);
  return start.year != end.year || start.month != end.month || start.day != end.day;
}

}  // namespace

bool ReadsAs(const CExchangeEntry& current, const CExchangeEntry& update) {
  return SameTimes(current, update) && SameAlarm(current, update) && SameText(current, update);
}

bool ChangesContent(const CExchangeEntry& current_entry, const CExchangeEntry& update) {
  return !SameTimes(current_entry, update) || !SameAlarm(current_entry, update) ||
         !SameText(current_entry, update);
}

bool ApplyEntry(icalcomponent* event, const CInstance& current, const CExchangeEntry& current_entry,
                const CExchangeEntry& update) {
  bool changed = false;
  if (!SameTimes(current_entry, update)) {
    // An end that the exchange file had to cut keeps the event's length when only the start moved.
    const bool keep_length = !update.untimed && !current_entry.untimed &&
                             update.end_minute == current_entry.end_minute &&
                             EndLiesOnLaterDay(current);
    WriteTimes(event, current.start, update,
               keep_length ? current.end_seconds - current.start_seconds : 0);
    changed = true;
  }
  if (!SameAlarm(current_entry, update)) {
    WriteAlarm(event, update);
    changed = true;
  }
  if (!SameText(current_entry, update)) {
    // The handheld changed a text it held only the start of: the rest, which the person could
    // not see there, stays after the changed text rather than being lost.
    const std::string tail =
        current_entry.folded ? CutOffTail(event, *current_entry.folded) : std::string();
    if (!tail.empty()) {
      std::fprintf(stderr,
                   "iCalendar host driver, update: \"%s\" was changed on the handheld, which held "
                   "only the first part of its text; the %zu bytes it did not hold are kept after "
                   "the change\n",
                   DescriptionOf(current_entry).c_str(), tail.size());
    }
    changed |= WriteExchangeText(event, FoldedTextOf(update), tail);
  }
  // The record ID and repeat flag are the driver's bookkeeping, not a change of the event that
  // another program should see as one.
  if (changed) {
    RemoveProperties(event, ICAL_LASTMODIFIED_PROPERTY);
    icalcomponent_add_property(event, icalproperty_new_lastmodified(UtcNow()));
  }
  WriteBookkeeping(event, update, &changed);
  return changed;
}

icalcomponent* NewEvent(const CExchangeEntry& entry) {
  icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
  icalcomponent_add_property(event, icalproperty_new_uid(NewUid().c_str()));
  icalcomponent_add_property(event, icalproperty_new_dtstamp(UtcNow()));
  CZonedTime utc;
  utc.zone = icaltimezone_get_utc_timezone();
  WriteTimes(event, utc, entry, 0);
  WriteExchangeText(event, FoldedTextOf(entry));
  if (entry.alarm_advance > 0) WriteAlarm(event, entry);
  bool changed = false;
  WriteBookkeeping(event, entry, &changed);
  return event;
}

icalcomponent* NewOverride(const CInstance& occurrence) {
  icalcomponent* event = icalcomponent_new_clone(occurrence.event);
  static const icalproperty_kind kRecurrence[] = {ICAL_RRULE_PROPERTY,    ICAL_RDATE_PROPERTY,
                                                  ICAL_EXDATE_PROPERTY,   ICAL_EXRULE_PROPERTY,
                                                  ICAL_DURATION_PROPERTY, ICAL_DTSTAMP_PROPERTY};
  for (icalproperty_kind kind : kRecurrence) RemoveProperties(event, kind);
  RemoveX(event, kOccurrenceProp);
  RemoveX(event, kEntryProp);
  RemoveX(event, kRecordIdProp);
  icalcomponent_add_property(event, icalproperty_new_dtstamp(UtcNow()));
  WriteTimeProperty(event, ICAL_RECURRENCEID_PROPERTY, occurrence.start);
  WriteTimeProperty(event, ICAL_DTSTART_PROPERTY, occurrence.start);
  const time_t length = occurrence.end_seconds - occurrence.start_seconds;
  if (occurrence.start.IsDate()) {
    const int days = static_cast<int>((length + 43200) / 86400);
    WriteTimeProperty(event, ICAL_DTEND_PROPERTY, DaysLater(occurrence.start, days > 0 ? days : 1));
  } else if (length > 0) {
    WriteTimeProperty(event, ICAL_DTEND_PROPERTY,
                      InStyleOf(occurrence.start, occurrence.end_seconds));
  } else {
    RemoveProperties(event, ICAL_DTEND_PROPERTY);
  }
  return event;
}

bool GiveUid(icalcomponent* calendar, icalcomponent* event) {
  const char* uid = icalcomponent_get_uid(event);
  if (uid != nullptr && *uid != '\0') return false;
  char* raw = icalcomponent_as_ical_string_r(event);
  const std::string text = raw != nullptr ? raw : "";
  std::free(raw);
  // FNV-1a over the event as it stands: a run that fails before the calendar is written gives the
  // event the same UID when it runs again.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char digits[24];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  const std::string base = std::string("event-") + digits + kUidDomain;
  std::string chosen = base;
  // Two events alike but for their place in the file get UIDs of their own.
  for (int n = 2; HoldsUid(calendar, chosen); ++n) chosen = base + "-" + std::to_string(n);
  RemoveProperties(event, ICAL_UID_PROPERTY);
  icalcomponent_add_property(event, icalproperty_new_uid(chosen.c_str()));
  return true;
}

bool AddExdate(icalcomponent* calendar, icalcomponent* event, const std::string& key) {
  CZonedTime dtstart;
  time_t length = 0;
  std::string error;
  if (!ReadEventTimes(calendar, event, &dtstart, &length, &error)) return false;
  CZonedTime excluded;
  if (!TimeOfOccurrenceKey(key, dtstart, &excluded)) return false;
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
       p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
    CZonedTime t;
    if (ReadZonedTime(calendar, p, icalproperty_get_exdate(p), &t, &error) &&
        OccurrenceKey(t) == key) {
      return true;
    }
  }
  icalcomponent_add_property(event, NewTimeProperty(ICAL_EXDATE_PROPERTY, excluded));
  return true;
}

}  // namespace ical_driver
