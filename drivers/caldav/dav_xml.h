// The WebDAV and CalDAV XML of the driver's requests and of the server's multistatus answers,
// built and read with libxml2.
#ifndef DBC_DRIVERS_CALDAV_DAV_XML_H_
#define DBC_DRIVERS_CALDAV_DAV_XML_H_

#include <string>
#include <vector>

namespace caldav_driver {

// One <response> of a multistatus answer.
struct CDavResponse {
  std::string href;  // as the server wrote it (percent-encoded path)
  int status = 0;    // the response's own status, or that of its properties found (200)
  std::string etag;
  bool has_data = false;
  std::string data;  // calendar-data
  std::string sync_token;
  std::string ctag;
  bool is_collection = false;
  bool is_calendar = false;
  bool supports_vevent = true;  // false only when the server lists components without VEVENT
};

struct CMultistatus {
  std::vector<CDavResponse> responses;
  std::string sync_token;  // the top-level token of a sync-collection answer
};

// Reads a multistatus body. False with *error when it is not one.
bool ParseMultistatus(const std::string& body, CMultistatus* out, std::string* error);

// PROPFIND of a collection's type, supported components, sync-token and ctag.
std::string CollectionPropfindBody();
// calendar-query REPORT of the ETags and data of every VEVENT resource with an instance at or
// after `start_utc` (YYYYMMDDTHHMMSSZ).
std::string CalendarQueryBody(const std::string& start_utc);
// sync-collection REPORT of the ETags of the resources changed since `token` ("" for all).
std::string SyncCollectionBody(const std::string& token);
// calendar-multiget REPORT of the ETags and data of the given hrefs.
std::string MultigetBody(const std::vector<std::string>& hrefs);

// Decodes %XX of an href path, so that two spellings of one path compare equal.
std::string DecodeHref(const std::string& href);

}  // namespace caldav_driver

#endif  // DBC_DRIVERS_CALDAV_DAV_XML_H_
