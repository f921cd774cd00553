// The calendar collection on the server: the requests the driver makes of it, with every answer
// that is not the expected one turned into a failure that names what went wrong.
#ifndef DBC_DRIVERS_CALDAV_CALDAV_SERVER_H_
#define DBC_DRIVERS_CALDAV_CALDAV_SERVER_H_

#include <string>
#include <vector>

#include "drivers/caldav/caldav_config.h"
#include "drivers/caldav/dav_xml.h"
#include "drivers/caldav/http_client.h"
#include "drivers/ical/commands.h"

namespace caldav_driver {

// Exit codes beyond the iCalendar driver's (2 usage or configuration, 3 calendar, 4 exchange
// file, 5 writing).
enum : int {
  kExitServer = 6,    // the server cannot be reached, timed out, failed or its TLS did not verify
  kExitAuth = 7,      // the server refused the user (401, 403)
  kExitConflict = 8,  // an event changed on the server since the extract; nothing was overwritten
};

using ical_driver::CDriverFailure;

class CServer {
 public:
  // Reads the password and prepares the connection. False with *failure on a bad configuration.
  bool Open(const CConfig& config, CDriverFailure* failure);

  // PROPFIND (depth 0) of the collection: its type, sync-token and ctag. Fails when the URL is not
  // a calendar collection that holds events.
  bool ReadCollection(CDavResponse* collection, CDriverFailure* failure);

  // calendar-query of the resources with an instance at or after start_utc.
  bool QueryFrom(const std::string& start_utc, CMultistatus* out, CDriverFailure* failure);

  // sync-collection since `token`. *token_valid is false (and true is answered) when the server
  // no longer knows the token, so that the caller reads the collection whole.
  bool ChangesSince(const std::string& token, CMultistatus* out, bool* token_valid,
                    CDriverFailure* failure);

  // calendar-multiget of the given hrefs.
  bool Multiget(const std::vector<std::string>& hrefs, CMultistatus* out, CDriverFailure* failure);

  // GET, PUT and DELETE of one resource. The answer's status is the caller's to judge; a failure
  // is a request that got no answer, or one refused for authentication or a server error.
  bool Get(const std::string& href, CHttpResponse* response, CDriverFailure* failure);
  bool Put(const std::string& href, const std::string& data, const std::string& if_match,
           CHttpResponse* response, CDriverFailure* failure);
  bool Delete(const std::string& href, const std::string& if_match, CHttpResponse* response,
              CDriverFailure* failure);

  const std::string& CollectionPath() const { return path_; }
  int RequestCount() const { return client_.RequestCount(); }

 private:
  bool Send(const std::string& method, const std::string& href,
            const std::vector<std::string>& headers, const std::string& body,
            CHttpResponse* response, CDriverFailure* failure);
  bool Report(const std::string& body, CMultistatus* out, CDriverFailure* failure);

  CConfig config_;
  CHttpClient client_;
  std::string origin_;
  std::string path_;
};

}  // namespace caldav_driver

#endif  // DBC_DRIVERS_CALDAV_CALDAV_SERVER_H_
