// The CalDAV driver's configuration file (HLLName in the HLLPath folder): the calendar
// collection's URL, the user, where the password comes from, an optional CA file and the time
// limit of each request. One "key = value" a line; "#" starts a comment line.
//
//   url = https://cal.example.org/alice/calendar/
//   user = alice
//   password-file = /home/alice/.config/datebook-caldav.pw   (or: netrc = /home/alice/.netrc)
//   ca-file = /etc/ssl/private-ca.pem                          (optional)
//   timeout = 60                                               (seconds per request, optional)
//   rehearsal = yes                                            (optional; see below)
//
// "rehearsal = yes" stands only in the copy of a configuration that hotsync sync --dry-run makes
// for its rehearsal: the extract reads the server as always, and the update applies the exchange
// file to the driver's state (the copy's) and sends nothing to the server.
//
// The password never stands in this file, on a command line or in a message.
#ifndef DBC_DRIVERS_CALDAV_CALDAV_CONFIG_H_
#define DBC_DRIVERS_CALDAV_CALDAV_CONFIG_H_

#include <string>

namespace caldav_driver {

constexpr long kDefaultTimeoutSeconds = 60;

struct CConfig {
  std::string url;  // the collection, ending with "/"
  std::string user;
  std::string password_file;  // a file readable only by its owner; its first line
  std::string netrc_file;     // or a netrc file, read by libcurl
  std::string ca_file;        // when set, the only CA that server certificates are checked with
  long timeout_seconds = kDefaultTimeoutSeconds;
  bool rehearsal = false;  // the update sends nothing to the server
};

// Reads and checks the file. False with *error naming the file and the line at fault.
bool ReadConfig(const std::string& path, CConfig* config, std::string* error);

// Reads the password from config.password_file: a regular file of the running user that no one
// else may read or write. Empty when the configuration names a netrc file instead. False with
// *error (which never holds the password) when the file cannot be used.
bool ReadPassword(const CConfig& config, std::string* password, std::string* error);

// The text of a configuration file holding `config`.
std::string FormatConfig(const CConfig& config);

}  // namespace caldav_driver

#endif  // DBC_DRIVERS_CALDAV_CALDAV_CONFIG_H_
