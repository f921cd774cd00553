/*
 * Turns a calendar's VEVENTs into instances and describes each one as an exchange-file entry.
 * CollectInstances walks the calendar twice. The first walk gathers, per UID, the occurrence keys
 * that overrides replace. The second yields one instance per single event or override whose start
 * lies in the window, and one per expanded occurrence that no override replaces. Occurrences take
 * their entry number and record ID from the occurrence entries on their series. EventInstance and
 * OccurrenceInstance build one instance directly, and DescribeInstance fills an entry with local
 * times, alarm and text; every failure is a message built by EventError that stops the call.
 */
#include "drivers/ical/event_instances.h"

#include <set>

#include "drivers/ical/calendar_bounds.h"
#include "drivers/ical/event_text.h"
#include "drivers/ical/local_clock.h"

namespace ical_driver {
namespace {

// 23 * 60 + 59 = 1439, the minute 23:59, which DescribeInstance gives as the end when an instance
// ends on a later day than it starts.
constexpr int kLastMinuteOfDay = 23 * 60 + 59;
constexpr time_t kDay = 86400;
// A rule that produces this many occurrences before passing the window's end is not expanded:
// the extract fails, naming the event.
constexpr int kMaxRuleSteps = 200000;
// The marks are matched on five characters without the blank; the prefixes written into a summary
// carry the blank after them.
constexpr char kPersonalMark[] = "PERS:";
constexpr char kConfidentialMark[] = "CONF:";
constexpr char kPersonalPrefix[] = "PERS: ";
constexpr char kConfidentialPrefix[] = "CONF: ";

// An event without UID yields the empty string, so in CollectInstances all overrides without UID
// share one set of skipped keys.
std::string Uid(icalcomponent* event) {
  const char* uid = icalcomponent_get_uid(event);
  return uid != nullptr ? uid : "";
}

// Alarm advance in whole minutes, fitted into the exchange file's two digits: the largest unit
// in which the advance is exact, else the smallest unit in which it fits, rounded up so that the
// alarm still rings no later than asked.
void FitAlarm(long minutes, CExchangeEntry* entry) {
  struct Unit {
    AlarmUnit unit;
    long minutes;
  };
  static const Unit kUnits[] = {
      {AlarmUnit::kDays, 1440}, {AlarmUnit::kHours, 60}, {AlarmUnit::kMinutes, 1}};
  // The first pass takes the largest exact unit: 2880 minutes is 2 days, 180 minutes is 3 hours,
  // and 90 minutes stays 90 minutes when that fits.
  for (const Unit& u : kUnits) {
    if (minutes % u.minutes == 0 && minutes / u.minutes <= kMaxAlarmAdvance) {
      entry->alarm_advance = static_cast<int>(minutes / u.minutes);
      entry->alarm_unit = u.unit;
      return;
    }
  }
  // Otherwise the units are tried from minutes upward with the advance rounded up: 121 minutes
  // become (121 + 59) / 60 = 3 hours when 121 does not fit. Days are the last resort and are
  // capped at kMaxAlarmAdvance.
  for (int i = 2; i >= 0; --i) {
    const long value = (minutes + kUnits[i].minutes - 1) / kUnits[i].minutes;
    if (value <= kMaxAlarmAdvance || i == 0) {
      entry->alarm_advance = static_cast<int>(value <= kMaxAlarmAdvance ? value : kMaxAlarmAdvance);
      entry->alarm_unit = kUnits[i].unit;
      return;
    }
  }
}

// A trigger written in one unit that the exchange file carries (-PT72H, -P2D) keeps that unit.
bool SingleUnit(const icaldurationtype& duration, CExchangeEntry* entry) {
  // Only a negative trigger with neither weeks nor seconds qualifies; exactly one of minutes,
  // hours and days may be nonzero, and that value must fit kMaxAlarmAdvance, else the caller falls
  // back on FitAlarm.
  if (!duration.is_neg || duration.weeks != 0 || duration.seconds != 0) return false;
  const unsigned parts[] = {duration.minutes, duration.hours, duration.days};
  const AlarmUnit units[] = {AlarmUnit::kMinutes, AlarmUnit::kHours, AlarmUnit::kDays};
  int found = -1;
  for (int i = 0; i < 3; ++i) {
    if (parts[i] == 0) continue;
    if (found >= 0) return false;
    found = i;
  }
  if (found < 0 || parts[found] > static_cast<unsigned>(kMaxAlarmAdvance)) return false;
  entry->alarm_advance = static_cast<int>(parts[found]);
  entry->alarm_unit = units[found];
  return true;
}

void DescribeAlarm(const CInstance& instance, CExchangeEntry* entry) {
  // Reset first so that an instance with no VALARM, no TRIGGER or a trigger at or after the start
  // carries no alarm; only the first VALARM and its first TRIGGER are read.
  entry->alarm_advance = 0;
  entry->alarm_unit = AlarmUnit::kMinutes;
  icalcomponent* alarm = icalcomponent_get_first_component(instance.event, ICAL_VALARM_COMPONENT);
  if (alarm == nullptr) return;
  icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
  if (trigger == nullptr) return;
  const icaltriggertype value = icalproperty_get_trigger(trigger);
  time_t rings;
  // An absolute trigger is read as UTC. A relative one is added to the instance's start, or to its
  // end with RELATED=END, so -PT15M related to the start rings 900 seconds before it.
  if (!icaltime_is_null_time(value.time)) {
    rings = icaltime_as_timet_with_zone(value.time, icaltimezone_get_utc_timezone());
  } else {
    icalparameter* related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
    const bool from_end =
        related != nullptr && icalparameter_get_related(related) == ICAL_RELATED_END;
    rings = (from_end ? instance.end_seconds : instance.start_seconds) +
            icaldurationtype_as_int(value.duration);
  }
  const long advance = static_cast<long>(instance.start_seconds - rings);
  // An alarm at or after the start has no advance the exchange file can carry.
  if (advance <= 0) return;
  // A relative trigger is first offered to SingleUnit; otherwise the advance in seconds is rounded
  // up to whole minutes, so 61 seconds become 2 minutes and the alarm rings earlier rather than
  // later.
  if (icaltime_is_null_time(value.time) && SingleUnit(value.duration, entry)) return;
  FitAlarm((advance + 59) / 60, entry);
}

// A text longer than a handheld record holds is cut here, where both the extract and the update
// describe an instance: the extract hands the handheld the cut text, and the update compares what
// comes back with that same cut text, so an unchanged cut copy is no change to the calendar's whole
// text.
void DescribeText(const CInstance& instance, CExchangeEntry* entry) {
  entry->folded = ExchangeTextOf(instance.event);
  CutToHandheldNote(&*entry->folded);
  SplitAsConduitReads(*entry->folded, &entry->description, &entry->note);
}

void Bookkeeping(icalcomponent* event, CInstance* instance) {
  // A single event or override takes its bookkeeping from its own properties. An absent or
  // unparsable record ID leaves has_record_id false, and repeat is set only by the exact value
  // "1".
  instance->entry_number = EntryNumberOf(event);
  const std::optional<std::string> id = GetX(event, kRecordIdProp);
  instance->has_record_id = id && ParseRecordId(*id, &instance->record_id);
  const std::optional<std::string> repeat = GetX(event, kRepeatProp);
  instance->repeat = repeat && *repeat == "1";
}

std::string RuleText(const icalrecurrencetype& rule) {
  // libical's text of the rule, used in error messages; empty when libical gives none.
  const char* text = icalrecurrencetype_as_string(const_cast<icalrecurrencetype*>(&rule));
  return text != nullptr ? text : "";
}

// The starts of a recurring event's occurrences that lie in [from, to], by key: DTSTART, the
// RRULEs' and the RDATEs', less the EXDATEs.
bool ExpandRecurrence(icalcomponent* calendar, icalcomponent* event, const CZonedTime& dtstart,
                      time_t from, time_t to, std::map<std::string, CZonedTime>* starts,
                      std::string* error) {
  // Keeps only starts inside [from, to], both ends included. emplace keeps the first start stored
  // under a key, so DTSTART met again in a rule's walk is not stored twice.
  auto consider = [&](const CZonedTime& t) {
    const time_t seconds = ToSeconds(t);
    if (seconds >= from && seconds <= to) starts->emplace(OccurrenceKey(t), t);
  };
  // DTSTART counts as an occurrence whether or not a rule would produce it.
  consider(dtstart);
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
       p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
    const icalrecurrencetype rule = icalproperty_get_rrule(p);
    if (!RuleWalksInBoundedTime(rule)) {
      *error = "its rule " + RuleText(rule) +
               " repeats within the day but only on some days, which the driver does not expand";
      return false;
    }
    icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart.time);
    if (it == nullptr) {
      *error = "libical cannot expand the rule " + RuleText(rule);
      return false;
    }
    // A rule without COUNT may start its walk near the window instead of at DTSTART; two days of
    // margin cover every zone's offset.
    if (rule.count == 0 && ToSeconds(dtstart) < from - 2 * kDay) {
      // Only rules without COUNT skip ahead. A rule with COUNT is walked from DTSTART, so the
      // occurrences before the window still count toward its end.
      CZonedTime near = InStyleOf(dtstart, from - 2 * kDay);
      // For an all-day series the skip-ahead point is made a bare date without zone, in the same
      // form as DTSTART.
      if (dtstart.IsDate()) {
        near.time.is_date = 1;
        near.time.hour = near.time.minute = near.time.second = 0;
        near.time.zone = nullptr;
        near.zone = nullptr;
        near.tzid.clear();
      }
      icalrecur_iterator_set_start(it, near.time);
    }
    bool walked = false;  // the rule ended, or passed the window's end
    // The iterator is called up to kMaxRuleSteps + 1 times. The extra call only checks whether the
    // rule ends there, so a rule with exactly kMaxRuleSteps occurrences is still accepted.
    for (int step = 0; step <= kMaxRuleSteps && !walked; ++step) {
      icaltimetype next = icalrecur_iterator_next(it);
      if (icaltime_is_null_time(next)) {
        walked = true;
        break;
      }
      if (step == kMaxRuleSteps) break;
      // Each produced time takes DTSTART's zone and its date-or-time form, so it is keyed and
      // converted in the series' style.
      CZonedTime t = dtstart;
      t.time = next;
      t.time.zone = dtstart.zone;
      t.time.is_date = dtstart.time.is_date;
      // The first start past the window ends the walk and is not itself considered.
      if (ToSeconds(t) > to) walked = true;
      if (!walked) consider(t);
    }
    // Freed before the bound check so that both the success and the error path release the
    // iterator.
    icalrecur_iterator_free(it);
    if (!walked) {
      // Occurrences in the window may lie beyond the bound: extracting fewer than the event has
      // would delete the others from the handheld.
      *error = "its rule " + RuleText(rule) + " gives more than " + std::to_string(kMaxRuleSteps) +
               " occurrences before the window's end, more than the driver expands";
      return false;
    }
  }
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
       p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
    const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
    // An RDATE given as a period contributes the period's start.
    const icaltimetype time = icaltime_is_null_time(value.time) ? value.period.start : value.time;
    CZonedTime t;
    if (!ReadZonedTime(calendar, p, time, &t, error)) return false;
    consider(t);
  }
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
       p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
    CZonedTime t;
    if (!ReadZonedTime(calendar, p, icalproperty_get_exdate(p), &t, error)) return false;
    // Removes the occurrence with the EXDATE's own key; an EXDATE outside the window or with no
    // matching occurrence removes nothing.
    starts->erase(OccurrenceKey(t));
    // A time in another style than the series' (a UTC EXDATE on a floating or zoned series)
    // excludes the occurrence that starts at the same instant.
    if (!t.IsDate() && !dtstart.IsDate()) {
      // Here both the EXDATE and the series are timed: every start at the same instant goes,
      // whatever its key.
      const time_t excluded = ToSeconds(t);
      for (auto it = starts->begin(); it != starts->end();) {
        it = ToSeconds(it->second) == excluded ? starts->erase(it) : std::next(it);
      }
    }
    // An EXDATE given as a date excludes that day's occurrence of a timed event as well.
    if (t.IsDate() && !dtstart.IsDate()) {
      // Each start is broken down with BreakDownLocal and dropped when it falls on the EXDATE's
      // day; a timed EXDATE on an all-day series is matched by key only.
      for (auto it = starts->begin(); it != starts->end();) {
        const CLocalDate local = BreakDownLocal(ToSeconds(it->second));
        const bool same_day =
            local.year == t.time.year && local.month == t.time.month && local.day == t.time.day;
        it = same_day ? starts->erase(it) : std::next(it);
      }
    }
  }
  return true;
}

// Prefixes a reason with the event's summary and UID, as in: event "Lunch" (UID abc): it has no
// DTSTART. A missing summary gives empty quotes.
std::string EventError(icalcomponent* event, const std::string& why) {
  const char* summary = icalcomponent_get_summary(event);
  return "event \"" + std::string(summary != nullptr ? summary : "") + "\" (UID " + Uid(event) +
         "): " + why;
}

}  // namespace

bool HasPrivateMark(const std::string& text) {
  // compare on a text shorter than five characters compares the whole text with the mark and
  // differs, so such a text never counts as marked.
  return text.compare(0, 5, kPersonalMark) == 0 || text.compare(0, 5, kConfidentialMark) == 0;
}

std::string MarkedSummary(icalcomponent* event) {
  const std::string summary = WithCrLf(icalcomponent_get_summary(event));
  std::string description;
  icalproperty* klass = icalcomponent_get_first_property(event, ICAL_CLASS_PROPERTY);
  // A summary that already begins with a mark, an event without CLASS, and any class but PRIVATE
  // and CONFIDENTIAL get no prefix.
  if (klass != nullptr && !HasPrivateMark(summary)) {
    const icalproperty_class value = icalproperty_get_class(klass);
    if (value == ICAL_CLASS_PRIVATE) description = kPersonalPrefix;
    if (value == ICAL_CLASS_CONFIDENTIAL) description = kConfidentialPrefix;
  }
  return description + summary;
}

std::map<std::string, COccurrenceEntry> ReadOccurrenceEntries(icalcomponent* event) {
  std::map<std::string, COccurrenceEntry> entries;
  for (icalproperty* p : AllX(event, kOccurrenceProp)) {
    COccurrenceEntry entry;
    const char* value = icalproperty_get_x(p);
    // Values that do not parse are dropped, and of two entries with the same key the first is
    // kept.
    if (value != nullptr && ParseOccurrenceEntry(value, &entry)) entries.emplace(entry.key, entry);
  }
  return entries;
}

bool WriteOccurrenceEntries(icalcomponent* event,
                            const std::map<std::string, COccurrenceEntry>& entries) {
  std::vector<std::string> old;
  for (icalproperty* p : AllX(event, kOccurrenceProp)) {
    const char* value = icalproperty_get_x(p);
    old.push_back(value != nullptr ? value : "");
  }
  std::vector<std::string> now;
  for (const auto& kv : entries) now.push_back(FormatOccurrenceEntry(kv.second));
  // Comparing the formatted values in key order leaves the event untouched, and reported
  // unchanged, when the entries already stand as they would be written. A mere difference in order
  // counts as a change and rewrites them sorted by key.
  if (old == now) return false;
  RemoveX(event, kOccurrenceProp);
  for (const std::string& value : now) {
    icalproperty* p = icalproperty_new_x(value.c_str());
    icalproperty_set_x_name(p, kOccurrenceProp);
    icalcomponent_add_property(event, p);
  }
  return true;
}

bool IsRecurring(icalcomponent* event) {
  // An override is never recurring, even with its own RRULE or RDATE, so CollectInstances treats
  // it as a single instance.
  return !IsOverride(event) &&
         (icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) != nullptr ||
          icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY) != nullptr);
}

bool IsOverride(icalcomponent* event) {
  return icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

bool ReadEventTimes(icalcomponent* calendar, icalcomponent* event, CZonedTime* start,
                    time_t* length, std::string* error) {
  icalproperty* dtstart = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
  if (dtstart == nullptr) {
    *error = EventError(event, "it has no DTSTART");
    return false;
  }
  std::string why;
  if (!ReadZonedTime(calendar, dtstart, icalproperty_get_dtstart(dtstart), start, &why)) {
    *error = EventError(event, why);
    return false;
  }
  const time_t start_seconds = ToSeconds(*start);
  *length = start->IsDate() ? kDay : 0;
  // DTEND wins over DURATION when both are present. Without either, a date lasts kDay (86400
  // seconds) and a timed start has no length.
  if (icalproperty* dtend = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
    CZonedTime end;
    if (!ReadZonedTime(calendar, dtend, icalproperty_get_dtend(dtend), &end, &why)) {
      *error = EventError(event, why);
      return false;
    }
    *length = ToSeconds(end) - start_seconds;
  } else if (icalproperty* duration =
                 icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
    *length = icaldurationtype_as_int(icalproperty_get_duration(duration));
  }
  // An end before the start is clamped to no length, so end_seconds never precedes start_seconds.
  if (*length < 0) *length = 0;
  return true;
}

bool CollectInstances(icalcomponent* calendar, time_t from, time_t to,
                      std::vector<CInstance>* instances, std::string* error) {
  // Occurrences that have an override are replaced by it, wherever the override moved them.
  std::map<std::string, std::set<std::string>> overridden;
  // First pass: collect per UID the keys of the occurrences that overrides replace. Their status
  // and start do not matter, so a cancelled override still hides its occurrence, and the
  // occurrence vanishes.
  for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e;
       e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    icalproperty* rid = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
    if (rid == nullptr) continue;
    CZonedTime t;
    std::string why;
    if (!ReadZonedTime(calendar, rid, icalproperty_get_recurrenceid(rid), &t, &why)) {
      *error = EventError(e, why);
      return false;
    }
    overridden[Uid(e)].insert(OccurrenceKey(t));
  }

  for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e;
       e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    // Events without DTSTART are skipped silently here, before ReadEventTimes would report them as
    // errors.
    if (icalcomponent_get_first_property(e, ICAL_DTSTART_PROPERTY) == nullptr) continue;
    // A cancelled event, series or occurrence stays in the calendar but has no instances: the
    // host user called it off, and the handheld shows only what takes place.
    if (icalcomponent_get_status(e) == ICAL_STATUS_CANCELLED) continue;
    CZonedTime start;
    time_t length = 0;
    if (!ReadEventTimes(calendar, e, &start, &length, error)) return false;
    // Single events and overrides become one instance each, kept only when their own start falls
    // in the window.
    if (!IsRecurring(e)) {
      CInstance instance;
      if (!EventInstance(calendar, e, &instance, error)) return false;
      if (instance.start_seconds >= from && instance.start_seconds <= to) {
        instances->push_back(instance);
      }
      continue;
    }
    std::map<std::string, CZonedTime> starts;
    std::string why;
    if (!ExpandRecurrence(calendar, e, start, from, to, &starts, &why)) {
      *error = EventError(e, why);
      return false;
    }
    // operator[] gives an empty set for a series without overrides.
    const std::set<std::string>& skip = overridden[Uid(e)];
    const std::map<std::string, COccurrenceEntry> entries = ReadOccurrenceEntries(e);
    for (const auto& kv : starts) {
      if (skip.count(kv.first) != 0) continue;
      CInstance instance;
      instance.kind = InstanceKind::kOccurrence;
      instance.event = e;
      instance.key = kv.first;
      instance.start = kv.second;
      instance.start_seconds = ToSeconds(kv.second);
      // Each occurrence takes the series' length. Its bookkeeping comes only from an occurrence
      // entry with the same key; without one, entry_number stays -1, there is no record ID, and
      // repeat stays false.
      instance.end_seconds = instance.start_seconds + length;
      auto found = entries.find(kv.first);
      if (found != entries.end()) {
        instance.entry_number = found->second.number;
        instance.has_record_id = found->second.has_record_id;
        instance.record_id = found->second.record_id;
      }
      instances->push_back(instance);
    }
  }
  return true;
}

bool EventInstance(icalcomponent* calendar, icalcomponent* event, CInstance* out,
                   std::string* error) {
  time_t length = 0;
  if (!ReadEventTimes(calendar, event, &out->start, &length, error)) return false;
  // key is set only for an override, from its RECURRENCE-ID; for a single event out->key is left
  // as it was.
  out->kind = IsOverride(event) ? InstanceKind::kOverride : InstanceKind::kSingle;
  out->event = event;
  out->start_seconds = ToSeconds(out->start);
  out->end_seconds = out->start_seconds + length;
  if (out->kind == InstanceKind::kOverride) {
    icalproperty* rid = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    CZonedTime t;
    std::string why;
    if (!ReadZonedTime(calendar, rid, icalproperty_get_recurrenceid(rid), &t, &why)) {
      *error = EventError(event, why);
      return false;
    }
    out->key = OccurrenceKey(t);
  }
  Bookkeeping(event, out);
  return true;
}

bool OccurrenceInstance(icalcomponent* calendar, icalcomponent* event, const std::string& key,
                        CInstance* out, std::string* error) {
  CZonedTime dtstart;
  time_t length = 0;
  if (!ReadEventTimes(calendar, event, &dtstart, &length, error)) return false;
  out->kind = InstanceKind::kOccurrence;
  out->event = event;
  out->key = key;
  // The start is rebuilt from the key in DTSTART's style; a key that cannot be read back is
  // reported as a damaged occurrence entry.
  if (!TimeOfOccurrenceKey(key, dtstart, &out->start)) {
    *error = EventError(event, "its occurrence entry \"" + key + "\" is damaged");
    return false;
  }
  out->start_seconds = ToSeconds(out->start);
  out->end_seconds = out->start_seconds + length;
  // As in CollectInstances, bookkeeping comes only from the matching occurrence entry; repeat is
  // not touched.
  const std::map<std::string, COccurrenceEntry> entries = ReadOccurrenceEntries(event);
  auto found = entries.find(key);
  if (found != entries.end()) {
    out->entry_number = found->second.number;
    out->has_record_id = found->second.has_record_id;
    out->record_id = found->second.record_id;
  }
  return true;
}

void DescribeInstance(const CInstance& instance, CExchangeEntry* entry) {
  entry->has_record_id = instance.has_record_id;
  entry->record_id = instance.record_id;
  entry->entry_number = instance.entry_number;
  entry->repeat = instance.repeat;
  entry->untimed = instance.start.IsDate();
  // An all-day instance takes its date as written, with no zone conversion, and minutes 0; a timed
  // one is broken down into local time.
  if (entry->untimed) {
    entry->year = instance.start.time.year;
    entry->month = instance.start.time.month;
    entry->day = instance.start.time.day;
    entry->start_minute = entry->end_minute = 0;
  } else {
    const CLocalDate start = BreakDownLocal(instance.start_seconds);
    entry->year = start.year;
    entry->month = start.month;
    entry->day = start.day;
    entry->start_minute = start.minute_of_day;
    entry->end_minute = start.minute_of_day;
    // Without length, end_minute equals start_minute. An instance from 22:00 to 01:00 the next day
    // gets end_minute 1439.
    if (instance.end_seconds > instance.start_seconds) {
      const CLocalDate end = BreakDownLocal(instance.end_seconds);
      const bool same_day =
          end.year == start.year && end.month == start.month && end.day == start.day;
      // The exchange file holds one day: a later end is cut to the start's day.
      entry->end_minute = same_day ? end.minute_of_day : kLastMinuteOfDay;
    }
  }
  // Alarm and text overwrite their own fields only, so status keeps whatever the entry held.
  DescribeAlarm(instance, entry);
  DescribeText(instance, entry);
}

}  // namespace ical_driver
