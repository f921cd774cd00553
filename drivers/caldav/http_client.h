// HTTP requests to the calendar server through libcurl: one connection kept open for the run,
// basic authentication, TLS verified (against the configured CA file, when there is one), a time
// limit per request and no redirects followed (so that credentials go only where configured).
#ifndef DBC_DRIVERS_CALDAV_HTTP_CLIENT_H_
#define DBC_DRIVERS_CALDAV_HTTP_CLIENT_H_

#include <string>
#include <vector>

#include "drivers/caldav/caldav_config.h"

namespace caldav_driver {

struct CHttpResponse {
  long status = 0;
  std::string etag;  // the ETag header, as sent (quotes included); empty when there is none
  std::string body;
};

// Why a request got no answer.
enum class HttpFailure { kNone, kUnreachable, kTimeout, kTls, kOther };

class CHttpClient {
 public:
  CHttpClient();
  ~CHttpClient();
  CHttpClient(const CHttpClient&) = delete;
  CHttpClient& operator=(const CHttpClient&) = delete;

  // Prepares the connection's settings; the password is held only in memory.
  bool Init(const CConfig& config, const std::string& password, std::string* error);

  // Sends one request with the given extra header lines and body. True when an answer came
  // (whatever its status). False with *failure and *error (naming the URL, never the password)
  // otherwise.
  bool Send(const std::string& method, const std::string& url,
            const std::vector<std::string>& headers, const std::string& body,
            CHttpResponse* response, HttpFailure* failure, std::string* error);

  // How many requests this client sent.
  int RequestCount() const { return requests_; }

 private:
  void* curl_ = nullptr;
  int requests_ = 0;
  long timeout_seconds_ = kDefaultTimeoutSeconds;
};

// The scheme and authority of a URL ("https://host:port"), for making URLs of server hrefs.
std::string UrlOrigin(const std::string& url);
// The path of a URL ("/alice/calendar/").
std::string UrlPath(const std::string& url);

}  // namespace caldav_driver

#endif  // DBC_DRIVERS_CALDAV_HTTP_CLIENT_H_
