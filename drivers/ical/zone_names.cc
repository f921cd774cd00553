#include "drivers/ical/zone_names.h"

#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tznames.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace ical_driver {
namespace {

constexpr int32_t kMsPerMinute = 60 * 1000;

std::string Utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The zone of libical's list of the zone database's zones with exactly this name.
icaltimezone* ListedZone(const std::string& name) {
  if (name.empty()) return nullptr;
  icalarray* zones = icaltimezone_get_builtin_timezones();
  for (size_t i = 0; zones != nullptr && i < zones->num_elements; ++i) {
    icaltimezone* zone = static_cast<icaltimezone*>(icalarray_element_at(zones, i));
    const char* location = icaltimezone_get_location(zone);
    if (location != nullptr && name == location) return icaltimezone_get_builtin_timezone(location);
  }
  return nullptr;
}

// A zone name, or an alias that ICU knows, as a listed zone.
icaltimezone* ZoneOfName(const std::string& name) {
  if (name == "UTC") return icaltimezone_get_utc_timezone();
  if (icaltimezone* zone = ListedZone(name)) return zone;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString canonical;
  UBool system = false;
  icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(name), canonical, system, status);
  if (U_FAILURE(status) || !system) return nullptr;
  return ListedZone(Utf8(canonical));
}

icaltimezone* ZoneOfWindowsId(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString id;
  icu::TimeZone::getIDForWindowsID(icu::UnicodeString::fromUTF8(name), "001", id, status);
  if (U_FAILURE(status) || id.isEmpty()) return nullptr;
  return ZoneOfName(Utf8(id));
}

// Reads the "(GMT-08.00) " or "(UTC+05:30) " at the head of a display name: the offset in
// minutes and the rest of the name. "(GMT) " and "(UTC) " are offset 0.
bool SplitDisplayName(const std::string& tzid, int* offset, std::string* rest) {
  if (tzid.size() < 6 || tzid[0] != '(') return false;
  const std::string head = tzid.substr(1, 3);
  if (head != "GMT" && head != "UTC") return false;
  const size_t close = tzid.find(')');
  if (close == std::string::npos) return false;
  const std::string sign_part = tzid.substr(4, close - 4);
  *offset = 0;
  if (!sign_part.empty()) {
    int hours = 0, minutes = 0;
    char sign = 0, separator = 0;
    if (std::sscanf(sign_part.c_str(), "%c%2d%c%2d", &sign, &hours, &separator, &minutes) != 4 ||
        (sign != '+' && sign != '-') || (separator != '.' && separator != ':') || hours > 14 ||
        minutes > 59) {
      return false;
    }
    *offset = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
  }
  *rest = tzid.substr(close + 1);
  while (!rest->empty() && rest->front() == ' ') rest->erase(0, 1);
  return true;
}

// The zones of the database whose standard offset is `offset` minutes.
std::vector<std::string> ZonesWithOffset(int offset) {
  std::vector<std::string> ids;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t raw = offset * kMsPerMinute;
  std::unique_ptr<icu::StringEnumeration> zones(icu::TimeZone::createTimeZoneIDEnumeration(
      UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, &raw, status));
  if (U_FAILURE(status) || zones == nullptr) return ids;
  while (const icu::UnicodeString* id = zones->snext(status)) {
    if (U_FAILURE(status)) break;
    ids.push_back(Utf8(*id));
  }
  return ids;
}

// A display name after its offset: a region's name ("Pacific Time", "Eastern Standard Time"),
// with a remark in brackets after it, or a list of cities.
icaltimezone* ZoneOfDisplayName(int offset, const std::string& rest) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::TimeZoneNames> names(
      icu::TimeZoneNames::createInstance(icu::Locale::getEnglish(), status));
  if (U_FAILURE(status) || names == nullptr) return nullptr;
  std::string region = rest;
  const size_t bracket = region.find(" (");
  if (bracket != std::string::npos) region.resize(bracket);
  const std::vector<std::string> candidates = ZonesWithOffset(offset);
  const icu::UnicodeString wanted = icu::UnicodeString::fromUTF8(region);
  std::unique_ptr<icu::StringEnumeration> metazones(names->getAvailableMetaZoneIDs(status));
  while (U_SUCCESS(status) && metazones != nullptr) {
    const icu::UnicodeString* mz = metazones->snext(status);
    if (mz == nullptr || U_FAILURE(status)) break;
    for (UTimeZoneNameType type : {UTZNM_LONG_GENERIC, UTZNM_LONG_STANDARD}) {
      icu::UnicodeString name;
      names->getMetaZoneDisplayName(*mz, type, name);
      if (name.isBogus() || name.caseCompare(wanted, 0) != 0) continue;
      icu::UnicodeString reference;
      names->getReferenceZoneID(*mz, "001", reference);
      const std::string id = Utf8(reference);
      for (const std::string& candidate : candidates) {
        if (candidate == id) return ZoneOfName(id);
      }
    }
  }
  // A list of cities: the first that names a zone of this offset.
  size_t from = 0;
  while (from < rest.size()) {
    size_t comma = rest.find(',', from);
    if (comma == std::string::npos) comma = rest.size();
    std::string city = rest.substr(from, comma - from);
    while (!city.empty() && city.front() == ' ') city.erase(0, 1);
    while (!city.empty() && city.back() == ' ') city.pop_back();
    const icu::UnicodeString wanted_city = icu::UnicodeString::fromUTF8(city);
    for (const std::string& candidate : candidates) {
      icu::UnicodeString location;
      names->getExemplarLocationName(icu::UnicodeString::fromUTF8(candidate), location);
      if (!location.isBogus() && !city.empty() && location.caseCompare(wanted_city, 0) == 0) {
        return ZoneOfName(candidate);
      }
    }
    from = comma + 1;
  }
  return nullptr;
}

icaltimezone* FindZoneNamedBy(const std::string& tzid) {
  if (icaltimezone* zone = ZoneOfName(tzid)) return zone;
  // A path-like TZID ends with the zone's name: try what follows each "/".
  for (size_t slash = tzid.find('/'); slash != std::string::npos;
       slash = tzid.find('/', slash + 1)) {
    if (icaltimezone* zone = ZoneOfName(tzid.substr(slash + 1))) return zone;
  }
  if (icaltimezone* zone = ZoneOfWindowsId(tzid)) return zone;
  int offset = 0;
  std::string rest;
  if (SplitDisplayName(tzid, &offset, &rest)) {
    if (icaltimezone* zone = ZoneOfDisplayName(offset, rest)) return zone;
  }
  return nullptr;
}

}  // namespace

bool IsUsableZone(icalcomponent* vtimezone) {
  int parts = 0;
  for (icalcomponent* c = icalcomponent_get_first_component(vtimezone, ICAL_ANY_COMPONENT); c;
       c = icalcomponent_get_next_component(vtimezone, ICAL_ANY_COMPONENT)) {
    const icalcomponent_kind kind = icalcomponent_isa(c);
    if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT) continue;
    ++parts;
    if (icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY) == nullptr ||
        icalcomponent_get_first_property(c, ICAL_TZOFFSETFROM_PROPERTY) == nullptr ||
        icalcomponent_get_first_property(c, ICAL_TZOFFSETTO_PROPERTY) == nullptr) {
      return false;
    }
  }
  return parts > 0;
}

icaltimezone* ZoneNamedBy(const std::string& tzid) {
  // Every time of every event with this TZID asks again; ICU's name tables are searched once.
  static std::map<std::string, icaltimezone*> found;
  auto known = found.find(tzid);
  if (known != found.end()) return known->second;
  icaltimezone* zone = FindZoneNamedBy(tzid);
  found.emplace(tzid, zone);
  return zone;
}

}  // namespace ical_driver
