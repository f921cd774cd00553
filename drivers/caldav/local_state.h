// The driver's local state: one iCalendar file beside the configuration that holds the VEVENTs of
// every resource the driver has read from the collection, each marked with its resource's href
// and ETag, and the collection's sync-token and ctag. The iCalendar driver's extract and update run
// on this file, so the mapping between events and exchange entries is theirs, and the host entry
// numbers and record IDs they keep stay here, with this handheld, instead of on the server.
#ifndef DBC_DRIVERS_CALDAV_LOCAL_STATE_H_
#define DBC_DRIVERS_CALDAV_LOCAL_STATE_H_

#include <libical/ical.h>

#include <map>
#include <string>
#include <vector>

#include "drivers/ical/calendar_file.h"

namespace caldav_driver {

constexpr char kHrefProp[] = "X-DATEBOOK-CALDAV-HREF";
constexpr char kEtagProp[] = "X-DATEBOOK-CALDAV-ETAG";
constexpr char kSyncTokenProp[] = "X-DATEBOOK-CALDAV-SYNC-TOKEN";
constexpr char kCtagProp[] = "X-DATEBOOK-CALDAV-CTAG";
constexpr char kUrlProp[] = "X-DATEBOOK-CALDAV-URL";
// On the state's VCALENDAR, one per resource: an update found that resource changed on the
// server since the extract it was made from (see RunCaldavUpdate).
constexpr char kConflictProp[] = "X-DATEBOOK-CALDAV-CONFLICT";

// The state file of a configuration file.
std::string StatePath(const std::string& config_path);

// A new, empty state for the collection `url`.
ical_driver::ComponentPtr NewState(const std::string& url);

// Removes from a VEVENT what only this driver's state keeps: the entry number, record ID,
// occurrence entries, href and ETag. What remains is what the server holds.
void StripLocal(icalcomponent* event);

// "UID|RECURRENCE-ID": what names a VEVENT within its collection.
std::string EventKey(icalcomponent* event);

// The href a VEVENT of the state belongs to; empty for one the update has just created.
std::string HrefOf(icalcomponent* event);

// The VEVENTs of the state grouped by resource (href as stored).
std::map<std::string, std::vector<icalcomponent*>> EventsByHref(icalcomponent* state);

// A text that is equal for two lists of VEVENTs exactly when they hold the same properties
// (apart from DTSTAMP, LAST-MODIFIED and the local ones), whatever their order, line folding or
// serialisation.
std::string NormalForm(const std::vector<icalcomponent*>& events);

// Replaces the VEVENTs of `href` in the state by those of the resource text `data`, with `etag`.
// A VEVENT that was there before keeps its local properties (by EventKey). The resource's
// VTIMEZONEs that the state lacks are added. False with *error when the data cannot be read as
// iCalendar; the state is then unchanged.
// `index` is EventsByHref of the state, kept up to date.
using HrefIndex = std::map<std::string, std::vector<icalcomponent*>>;
bool StoreResource(icalcomponent* state, HrefIndex* index, const std::string& href,
                   const std::string& etag, const std::string& data, std::string* error);

// Removes the VEVENTs of `href` from the state.
void ForgetResource(icalcomponent* state, HrefIndex* index, const std::string& href);

// The hrefs of an index by their decoded form.
std::map<std::string, std::string> HrefsByDecoded(const HrefIndex& index);

}  // namespace caldav_driver

#endif  // DBC_DRIVERS_CALDAV_LOCAL_STATE_H_
