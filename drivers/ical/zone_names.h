// Finding the zone of the zone database that a TZID names when the calendar's own VTIMEZONE of
// that TZID cannot be used (or there is none).
#ifndef DBC_DRIVERS_ICAL_ZONE_NAMES_H_
#define DBC_DRIVERS_ICAL_ZONE_NAMES_H_

#include <libical/ical.h>

#include <string>

namespace ical_driver {

// Whether a VTIMEZONE can place a time: it has STANDARD or DAYLIGHT parts and each of them has
// DTSTART, TZOFFSETFROM and TZOFFSETTO. libical takes a part without them as offset 0.
bool IsUsableZone(icalcomponent* vtimezone);

// The zone of the system's zone database that a TZID names, or null:
//  - a zone name ("Europe/Berlin"), an alias of one ("US/Pacific"), or such a name at the end of
//    a path-like TZID ("/example.org/20240101_1/Europe/Berlin");
//  - a Windows zone ID ("Pacific Standard Time"), through ICU's mapping;
//  - a Windows zone's display name as Outlook writes it, "(GMT-08.00) Pacific Time (US & Canada)"
//    or "(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna": the name of a zone's
//    region ("Pacific Time") or one of the cities, with the offset before it where there is one.
// A name is looked up only among the zones the database lists, never as a file.
icaltimezone* ZoneNamedBy(const std::string& tzid);

}  // namespace ical_driver

#endif  // DBC_DRIVERS_ICAL_ZONE_NAMES_H_
