// The iCalendar driver's update applied to any calendar (mutated from real calendars). The
// calendar is extracted first (as at every HotSync); the update then changes the text of the
// first extracted entry, deletes the second and adds a new one. Properties:
//  - the update never crashes or hangs; when it fails, the calendar file is left as it was;
//  - when it succeeds, the calendar it wrote parses back with libical, and every component it did
//    not touch (all but the events of the changed and deleted entries, their recurring events and
//    the added event) reads exactly as before, and the calendar keeps its own properties.
#include <libical/ical.h>
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "drivers/ical/calendar_props.h"
#include "drivers/ical/commands.h"
#include "drivers/ical/event_instances.h"
#include "drivers/ical/exchange_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/ical_support.h"
#include "sdk/data_folder.h"

namespace {

using fuzz_support::CIcalFree;
using Root = std::unique_ptr<icalcomponent, CIcalFree>;

constexpr uint32_t kAddedRecordId = 0x00ABCDEF;

std::string Uid(icalcomponent* c) {
  const char* uid = icalcomponent_get_uid(c);
  return uid != nullptr ? uid : "";
}

// Whether the event holds one of these entry numbers: as its own, or as an occurrence entry of a
// recurring event.
bool HoldsEntry(icalcomponent* event, const std::set<int>& numbers) {
  bool holds = numbers.count(ical_driver::EntryNumberOf(event)) != 0;
  for (const auto& kv : ical_driver::ReadOccurrenceEntries(event)) {
    holds |= numbers.count(kv.second.number) != 0;
  }
  return holds;
}

// The UIDs of the events of the calendars; with `numbers`, only of those that hold one of them.
std::set<std::string> Uids(const std::vector<icalcomponent*>& calendars,
                           const std::set<int>* numbers) {
  std::set<std::string> uids;
  for (icalcomponent* calendar : calendars) {
    for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
      if (numbers == nullptr || HoldsEntry(e, *numbers)) uids.insert(Uid(e));
    }
  }
  return uids;
}

// The component's text without the lines libical could not read (X-LIC-ERROR), which the driver
// drops from a calendar it writes: they are not part of what libical, or any reader, gets.
std::string TextOf(icalcomponent* c) {
  std::unique_ptr<icalcomponent, CIcalFree> copy(icalcomponent_new_clone(c));
  std::vector<icalcomponent*> pending = {copy.get()};
  while (!pending.empty()) {
    icalcomponent* at = pending.back();
    pending.pop_back();
    while (icalproperty* error = icalcomponent_get_first_property(at, ICAL_XLICERROR_PROPERTY)) {
      icalcomponent_remove_property(at, error);
      icalproperty_free(error);
    }
    for (icalcomponent* s = icalcomponent_get_first_component(at, ICAL_ANY_COMPONENT); s;
         s = icalcomponent_get_next_component(at, ICAL_ANY_COMPONENT)) {
      pending.push_back(s);
    }
  }
  return icalcomponent_as_ical_string(copy.get());
}

// The text of every component that the update must not have touched: any but the events that
// hold one of the changed entry numbers, the events of their UIDs (an override and its recurring
// event), the added event, and, after the update, an event with a UID that the calendar did not
// have before (the update gives one to an event it changes that had none). A VTIMEZONE counts by
// its TZID: the calendars of a file are joined into one, which keeps one zone of each TZID.
std::multiset<std::string> Untouched(const std::vector<icalcomponent*>& calendars,
                                     const std::set<int>& numbers,
                                     const std::set<std::string>& touched,
                                     const std::set<std::string>* uids_before) {
  std::multiset<std::string> out;
  std::set<std::string> zones;
  for (icalcomponent* calendar : calendars) {
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
      if (icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT) {
        icalproperty* tzid = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
        const char* name = tzid != nullptr ? icalproperty_get_tzid(tzid) : nullptr;
        if (zones.insert(name != nullptr ? name : "").second) {
          out.insert(std::string("VTIMEZONE ") + (name != nullptr ? name : ""));
        }
        continue;
      }
      if (icalcomponent_isa(c) == ICAL_VEVENT_COMPONENT) {
        const std::string uid = Uid(c);
        if (HoldsEntry(c, numbers)) continue;
        // A changed event without a UID cannot be told apart from another without one afterwards.
        if (uid.empty() && touched.count("") != 0) continue;
        if (!uid.empty() &&
            (touched.count(uid) != 0 || (uids_before != nullptr && uids_before->count(uid) == 0))) {
          continue;
        }
        const auto record = ical_driver::GetX(c, ical_driver::kRecordIdProp);
        if (record && *record == ical_driver::FormatRecordId(kAddedRecordId)) continue;
      }
      out.insert(TextOf(c));
    }
  }
  return out;
}

// Whether every property of the first calendar before the update is in the calendar after it
// (the join may add those of later calendars; the update changes none).
// The driver's own counter of entry numbers is not among them: an update hands out numbers from
// it to the events it adds.
bool IsEntryCounter(icalproperty* p) {
  const char* name = icalproperty_isa(p) == ICAL_X_PROPERTY ? icalproperty_get_x_name(p) : nullptr;
  return name != nullptr && std::string(name) == ical_driver::kNextEntryProp;
}

bool KeepsCalendarProperties(icalcomponent* before, icalcomponent* after) {
  std::multiset<std::string> kept;
  for (icalproperty* p = icalcomponent_get_first_property(after, ICAL_ANY_PROPERTY); p;
       p = icalcomponent_get_next_property(after, ICAL_ANY_PROPERTY)) {
    if (!IsEntryCounter(p)) kept.insert(icalproperty_as_ical_string(p));
  }
  for (icalproperty* p = icalcomponent_get_first_property(before, ICAL_ANY_PROPERTY); p;
       p = icalcomponent_get_next_property(before, ICAL_ANY_PROPERTY)) {
    if (icalproperty_isa(p) == ICAL_XLICERROR_PROPERTY || IsEntryCounter(p)) continue;
    auto found = kept.find(icalproperty_as_ical_string(p));
    if (found == kept.end()) return false;
    kept.erase(found);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::SetUpDriver();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ical_driver::CDriverRequest extract = fuzz_support::DriverRequest(DBC_EXTRACT_FILE_NAME);
  fuzz_support::WriteFile(extract.calendar_path, text);
  ical_driver::CDriverFailure failure;
  if (!ical_driver::RunExtract(extract, &failure)) return 0;
  std::vector<ical_driver::CExchangeEntry> entries;
  std::string error;
  FUZZ_CHECK(ical_driver::ParseExchangeFile(fuzz_support::ReadFile(extract.folder + extract.file),
                                            &entries, &error),
             "the extract wrote an exchange file that the driver refuses");

  // The update: the first entry's text changed, the second deleted, one entry added.
  std::vector<ical_driver::CExchangeEntry> changes;
  std::set<int> touched_numbers;
  if (!entries.empty()) {
    ical_driver::CExchangeEntry changed = entries[0];
    changed.status = ical_driver::EntryStatus::kModified;
    changed.description = "Changed on the handheld";
    changed.folded.reset();
    changes.push_back(changed);
    touched_numbers.insert(changed.entry_number);
  }
  if (entries.size() > 1) {
    ical_driver::CExchangeEntry deleted = entries[1];
    deleted.status = ical_driver::EntryStatus::kDeleted;
    changes.push_back(deleted);
    touched_numbers.insert(deleted.entry_number);
  }
  ical_driver::CExchangeEntry added;
  added.has_record_id = true;
  added.record_id = kAddedRecordId;
  added.year = 2024;
  added.month = 3;
  added.day = 21;
  added.start_minute = 10 * 60;
  added.end_minute = 11 * 60;
  added.status = ical_driver::EntryStatus::kAdded;
  added.description = "Added on the handheld";
  changes.push_back(added);
  std::string update_bytes;
  FUZZ_CHECK(ical_driver::FormatExchangeFile(changes, &update_bytes, &error),
             "the update file cannot be written");
  const ical_driver::CDriverRequest update = fuzz_support::DriverRequest(DBC_UPDATE_FILE_NAME);
  fuzz_support::WriteFile(update.folder + update.file, update_bytes);

  const std::string before = fuzz_support::ReadFile(update.calendar_path);
  if (!ical_driver::RunUpdate(update, &failure)) {
    FUZZ_CHECK(fuzz_support::ReadFile(update.calendar_path) == before,
               "a failed update changed the calendar");
    return 0;
  }
  const std::string after = fuzz_support::ReadFile(update.calendar_path);
  Root parsed_after(icalparser_parse_string(after.c_str()));
  FUZZ_CHECK(
      parsed_after != nullptr && icalcomponent_isa(parsed_after.get()) == ICAL_VCALENDAR_COMPONENT,
      "the updated calendar does not parse back with libical as one VCALENDAR");
  Root parsed_before(icalparser_parse_string(before.c_str()));
  const std::vector<icalcomponent*> calendars_before = fuzz_support::Calendars(parsed_before.get());
  const std::vector<icalcomponent*> calendars_after = fuzz_support::Calendars(parsed_after.get());
  const std::set<std::string> touched = Uids(calendars_before, &touched_numbers);
  const std::set<std::string> uids_before = Uids(calendars_before, nullptr);
  const std::multiset<std::string> untouched_before =
      Untouched(calendars_before, touched_numbers, touched, nullptr);
  const std::multiset<std::string> untouched_after =
      Untouched(calendars_after, touched_numbers, touched, &uids_before);
  if (untouched_before != untouched_after) {
    for (const std::string& c : untouched_before) {
      if (untouched_after.count(c) == 0) fuzz_support::ShowBytes("before only", c.data(), c.size());
    }
    for (const std::string& c : untouched_after) {
      if (untouched_before.count(c) == 0) fuzz_support::ShowBytes("after only", c.data(), c.size());
    }
  }
  FUZZ_CHECK(untouched_before == untouched_after,
             "the update changed a component it did not touch");
  FUZZ_CHECK(
      calendars_before.empty() || KeepsCalendarProperties(calendars_before[0], calendars_after[0]),
      "the update changed a property of the calendar");
  return 0;
}
