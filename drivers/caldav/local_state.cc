/*
 * Keeps the driver's local copy of the collection as one VCALENDAR whose VEVENTs each carry the
 * href and ETag of the server resource they came from. NewState starts the state, and EventsByHref
 * builds the HrefIndex that StoreResource and ForgetResource then keep in step with it as
 * resources are replaced or dropped. StoreResource carries each event's handheld properties across
 * by EventKey, so an event that is read again from the server keeps its entry number and record
 * ID. NormalForm turns a resource's events into a text that can be compared, with local properties
 * and stamps left out.
 */
#include "drivers/caldav/local_state.h"

#include <algorithm>
#include <set>

#include "drivers/caldav/dav_xml.h"
#include "drivers/ical/calendar_props.h"

namespace caldav_driver {
namespace {

// Every property that StripLocal removes: the kept ones, plus the href and ETag, which
// StoreResource sets afresh each time it stores a resource.
constexpr const char* kLocalProps[] = {ical_driver::kEntryProp, ical_driver::kRecordIdProp,
                                       ical_driver::kOccurrenceProp, kHrefProp, kEtagProp};
// The local properties that belong to the handheld's view of an event and follow it when the
// server's copy changes.
constexpr const char* kKeptProps[] = {ical_driver::kEntryProp, ical_driver::kRecordIdProp,
                                      ical_driver::kOccurrenceProp};

// Collects, in order, the VEVENTs directly under `calendar`; libical's component iterator walks
// direct children only.
std::vector<icalcomponent*> Events(icalcomponent* calendar) {
  std::vector<icalcomponent*> events;
  for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e;
       e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    events.push_back(e);
  }
  return events;
}

// Empty when the zone has no TZID, so in StoreResource's set all such zones share the key "".
std::string TzidOf(icalcomponent* zone) {
  icalproperty* p = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
  const char* tzid = p != nullptr ? icalproperty_get_tzid(p) : nullptr;
  return tzid != nullptr ? tzid : "";
}

}  // namespace

// A configuration "sync.conf" has the state "sync.conf.state.ics" in the same folder.
std::string StatePath(const std::string& config_path) {
  return config_path + ".state.ics";
}

// VERSION and PRODID are the properties a VCALENDAR requires; the collection URL is kept as an X-
// property on the VCALENDAR itself.
ical_driver::ComponentPtr NewState(const std::string& url) {
  ical_driver::ComponentPtr state(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_property(state.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(state.get(),
                             icalproperty_new_prodid("-//datebook-conduit//caldav state//EN"));
  ical_driver::SetX(state.get(), kUrlProp, url);
  return state;
}

void StripLocal(icalcomponent* event) {
  for (const char* name : kLocalProps) ical_driver::RemoveX(event, name);
}

// A UID "a1" with no RECURRENCE-ID gives "a1"; with one, it gives "a1|" followed by that value as
// written, so a recurring event's master and each of its overrides get distinct keys.
std::string EventKey(icalcomponent* event) {
  const char* uid = icalcomponent_get_uid(event);
  std::string key = uid != nullptr ? uid : "";
  icalproperty* rid = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
  if (rid != nullptr) {
    // The _r form returns a buffer that the caller owns, which is freed just below.
    char* value = icalproperty_get_value_as_string_r(rid);
    key += "|";
    key += value != nullptr ? value : "";
    icalmemory_free_buffer(value);
  }
  return key;
}

std::string HrefOf(icalcomponent* event) {
  return ical_driver::GetX(event, kHrefProp).value_or("");
}

// Events that have no href (made by an update) are grouped together under the key "".
std::map<std::string, std::vector<icalcomponent*>> EventsByHref(icalcomponent* state) {
  std::map<std::string, std::vector<icalcomponent*>> by_href;
  for (icalcomponent* e : Events(state)) by_href[HrefOf(e)].push_back(e);
  return by_href;
}

// Each event is cloned, so the stripping leaves the state untouched. Its text is unfolded, split
// into content lines and sorted, and then the per-event texts are sorted as well, so neither
// property order nor event order changes the result. Each line ends with "\n" and each event with
// "--\n".
std::string NormalForm(const std::vector<icalcomponent*>& events) {
  std::vector<std::string> forms;
  for (icalcomponent* original : events) {
    ical_driver::ComponentPtr e(icalcomponent_new_clone(original));
    StripLocal(e.get());
    // The stamps say when a program wrote the event, not what it holds.
    for (icalproperty_kind kind : {ICAL_DTSTAMP_PROPERTY, ICAL_LASTMODIFIED_PROPERTY}) {
      // A loop, because an event may hold several of the same property; removing a property does
      // not free it, so it is freed here.
      while (icalproperty* p = icalcomponent_get_first_property(e.get(), kind)) {
        icalcomponent_remove_property(e.get(), p);
        icalproperty_free(p);
      }
    }
    char* text = icalcomponent_as_ical_string_r(e.get());
    std::string unfolded;
    for (const char* c = text; *c != '\0'; ++c) {
      // Folding is a CRLF followed by a space or tab: skipping two bytes here, plus the loop's
      // ++c, drops the blank as well. Short-circuiting means c[1] and c[2] are read only while the
      // bytes before them are not NUL.
      if (c[0] == '\r' && c[1] == '\n' && (c[2] == ' ' || c[2] == '\t')) {
        c += 2;
        continue;
      }
      unfolded += *c;
    }
    icalmemory_free_buffer(text);
    std::vector<std::string> lines;
    size_t at = 0;
    // On the last line, at = end + 2 may pass size(), which ends the loop; a trailing CRLF
    // therefore adds no empty line.
    while (at < unfolded.size()) {
      size_t end = unfolded.find("\r\n", at);
      if (end == std::string::npos) end = unfolded.size();
      lines.push_back(unfolded.substr(at, end - at));
      at = end + 2;
    }
    std::sort(lines.begin(), lines.end());
    std::string form;
    for (const std::string& line : lines) form += line + "\n";
    forms.push_back(form);
  }
  std::sort(forms.begin(), forms.end());
  std::string all;
  for (const std::string& form : forms) all += form + "--\n";
  return all;
}

bool StoreResource(icalcomponent* state, HrefIndex* index, const std::string& href,
                   const std::string& etag, const std::string& data, std::string* error) {
  // The resource is parsed before the state is touched, so a text that cannot be read leaves the
  // state and the index as they were.
  ical_driver::ComponentPtr resource =
      ical_driver::ParseCalendarText(data, error, ical_driver::ParseCheck::kTolerant);
  if (resource == nullptr) {
    *error = "the event " + href + " on the server cannot be read: " + *error;
    return false;
  }
  // The handheld's view of each event (its entry numbers and record IDs) carries over.
  std::map<std::string, std::vector<icalproperty*>> kept;
  // When href is new, (*index)[href] creates an empty entry; ForgetResource erases it again just
  // below.
  for (icalcomponent* old : (*index)[href]) {
    std::vector<icalproperty*>& props = kept[EventKey(old)];
    for (const char* name : kKeptProps) {
      for (icalproperty* p : ical_driver::AllX(old, name)) {
        // The properties are cloned because ForgetResource frees the old events together with
        // their properties.
        props.push_back(icalproperty_new_clone(p));
      }
    }
  }
  ForgetResource(state, index, href);
  std::vector<icalcomponent*>& stored = (*index)[href];
  std::set<std::string> zones;
  // The TZIDs already in the state: a zone that several resources share is added once, and a
  // resource's zone whose TZID is already present is skipped even when its rules differ.
  for (icalcomponent* z = icalcomponent_get_first_component(state, ICAL_VTIMEZONE_COMPONENT); z;
       z = icalcomponent_get_next_component(state, ICAL_VTIMEZONE_COMPONENT)) {
    zones.insert(TzidOf(z));
  }
  for (icalcomponent* z =
           icalcomponent_get_first_component(resource.get(), ICAL_VTIMEZONE_COMPONENT);
       z; z = icalcomponent_get_next_component(resource.get(), ICAL_VTIMEZONE_COMPONENT)) {
    if (zones.insert(TzidOf(z)).second) {
      icalcomponent_add_component(state, icalcomponent_new_clone(z));
    }
  }
  for (icalcomponent* e : Events(resource.get())) {
    icalcomponent* copy = icalcomponent_new_clone(e);
    StripLocal(copy);
    auto found = kept.find(EventKey(copy));
    if (found != kept.end()) {
      for (icalproperty* p : found->second) icalcomponent_add_property(copy, p);
      // A kept set goes to one event only: the clones now belong to `copy`, and clearing the list
      // means a second event with the same key gets none of them.
      found->second.clear();
    }
    ical_driver::SetX(copy, kHrefProp, href);
    ical_driver::SetX(copy, kEtagProp, etag);
    icalcomponent_add_component(state, copy);
    stored.push_back(copy);
  }
  // A resource with no VEVENTs leaves no index entry, just as EventsByHref lists only hrefs that
  // have events.
  if (stored.empty()) index->erase(href);
  // Clones that matched no new event are freed here; those that moved were cleared from their
  // lists above.
  for (auto& kv : kept) {
    for (icalproperty* p : kv.second) icalproperty_free(p);
  }
  return true;
}

// An href that is not in the index changes nothing. The VTIMEZONEs the resource brought stay in
// the state.
void ForgetResource(icalcomponent* state, HrefIndex* index, const std::string& href) {
  auto found = index->find(href);
  if (found == index->end()) return;
  for (icalcomponent* e : found->second) {
    icalcomponent_remove_component(state, e);
    icalcomponent_free(e);
  }
  index->erase(found);
}

std::map<std::string, std::string> HrefsByDecoded(const HrefIndex& index) {
  std::map<std::string, std::string> hrefs;
  for (const auto& kv : index) {
    // The group of newly created events under "" is skipped. When two hrefs decode to the same
    // text, emplace keeps the one that comes first in map order.
    if (!kv.first.empty()) hrefs.emplace(DecodeHref(kv.first), kv.first);
  }
  return hrefs;
}

}  // namespace caldav_driver
