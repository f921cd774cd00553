// The CalDAV driver's three commands. Each works on the collection that the configuration file
// names and on the local state beside that file, under the state's lock.
#ifndef DBC_DRIVERS_CALDAV_CALDAV_COMMANDS_H_
#define DBC_DRIVERS_CALDAV_CALDAV_COMMANDS_H_

#include <string>

#include "drivers/caldav/caldav_server.h"
#include "drivers/ical/commands.h"

namespace caldav_driver {

struct CCaldavRequest {
  ical_driver::CDriverRequest exchange;  // folder, file, days; calendar_path is set by the command
  std::string config_path;
  std::string command;  // "extract", "update" or "install", for <config>.requests
};

// Brings the local state up to date with the server (one sync-collection REPORT when the server
// knows the last token and nothing changed, or, from a server without sync-tokens, one PROPFIND
// that finds the ctag unchanged; a calendar-query of the events from today on otherwise, and a
// multiget of the resources that changed) and writes the exchange file of the
// window from it, as the iCalendar driver does from a file. Nothing is written to the server.
bool RunCaldavExtract(const CCaldavRequest& request, CDriverFailure* failure);

// Applies the update file to a copy of the state and sends the resources it changed: PUT with
// If-Match (or If-None-Match: * for a new one), DELETE with If-Match. Every resource is read
// back first; one that changed on the server since the extract fails the update before anything
// is written (kExitConflict), and is noted in the state: when the conduit runs the same update
// again, the handheld's version of that resource is sent as a new resource beside the server's
// (a deletion is dropped), so that the conflict keeps both versions. A resource that already
// holds what this update writes (an update run twice) is taken as written. Everything of a resource
// that the update does not change (other components, VTIMEZONEs, properties) is sent back as the
// server gave it.
bool RunCaldavUpdate(const CCaldavRequest& request, CDriverFailure* failure);

// Checks that the collection exists and is a calendar of events. Importing a file is refused.
bool RunCaldavInstall(const CCaldavRequest& request, CDriverFailure* failure);

}  // namespace caldav_driver

#endif  // DBC_DRIVERS_CALDAV_CALDAV_COMMANDS_H_
