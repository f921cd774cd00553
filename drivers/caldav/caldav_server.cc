/*
 * Puts the calendar collection named in the configuration behind one method per kind of request.
 * Open must run first: it splits the URL into origin and collection path and hands the password to
 * the HTTP client. Every request then goes through Send, which prefixes a path with the origin,
 * refuses writes in a rehearsal, and turns unreachable servers, refused logins and 5xx answers
 * into a CDriverFailure. PROPFIND and the REPORTs further require a 207 multistatus and parse it.
 * GET, PUT and DELETE leave the status to their callers.
 */
#include "drivers/caldav/caldav_server.h"

namespace caldav_driver {
namespace {

using ical_driver::Fail;

// The headers used by Report, that is, by calendar-query and calendar-multiget. ReadCollection
// asks for depth 0 instead, and ChangesSince sends no Depth header.
const std::vector<std::string> kXmlHeaders = {"Content-Type: application/xml; charset=utf-8",
                                              "Depth: 1"};

}  // namespace

bool CServer::Open(const CConfig& config, CDriverFailure* failure) {
  config_ = config;
  origin_ = UrlOrigin(config.url);
  path_ = UrlPath(config.url);
  std::string password;
  std::string error;
  // The password is read before the client is set up, and the || skips Init when the read fails.
  // Either failure is a configuration fault with exit code 2.
  if (!ReadPassword(config, &password, &error) || !client_.Init(config, password, &error)) {
    return Fail(failure, ical_driver::kExitUsage, error);
  }
  return true;
}

bool CServer::Send(const std::string& method, const std::string& href,
                   const std::vector<std::string>& headers, const std::string& body,
                   CHttpResponse* response, CDriverFailure* failure) {
  const std::string url = href.rfind("http", 0) == 0 ? href : origin_ + href;
  // A rehearsal only reads the server; a write reaching here is a fault of the driver.
  if (config_.rehearsal && method != "GET" && method != "PROPFIND" && method != "REPORT") {
    return Fail(failure, kExitServer, "a rehearsal does not " + method + " " + url);
  }
  HttpFailure why = HttpFailure::kNone;
  std::string error;
  if (!client_.Send(method, url, headers, body, response, &why, &error)) {
    return Fail(failure, kExitServer, error);
  }
  // A sync token the server no longer knows is refused with 403 and valid-sync-token; that is
  // no refusal of the user.
  const bool stale_token =
      response->status == 403 && response->body.find("valid-sync-token") != std::string::npos;
  // A 401, or a 403 that is not a stale token, is exit 7. A stale-token 403 returns true, so
  // ChangesSince can see it and read the collection whole.
  if ((response->status == 401 || response->status == 403) && !stale_token) {
    return Fail(failure, kExitAuth,
                "the server refused the user \"" + config_.user + "\" (HTTP " +
                    std::to_string(response->status) + " for " + method + " " + url +
                    "): check the user and the password");
  }
  // Only 5xx answers and refused logins fail here. Any other status, such as 404 or 412, goes back
  // to the caller.
  if (response->status >= 500) {
    return Fail(failure, kExitServer,
                "the server failed (HTTP " + std::to_string(response->status) + " for " + method +
                    " " + url + "); nothing was changed on the handheld");
  }
  return true;
}

bool CServer::ReadCollection(CDavResponse* collection, CDriverFailure* failure) {
  CHttpResponse response;
  if (!Send("PROPFIND", path_, {"Content-Type: application/xml; charset=utf-8", "Depth: 0"},
            CollectionPropfindBody(), &response, failure)) {
    return false;
  }
  // A missing collection gets its own message, ahead of the generic one below.
  if (response.status == 404) {
    return Fail(failure, ical_driver::kExitCalendar,
                "the calendar " + config_.url + " does not exist on the server (HTTP 404)");
  }
  CMultistatus ms;
  std::string error;
  // A non-207 status, a body that is not a multistatus, and an answer with no response all mean
  // the URL is not a WebDAV collection.
  if (response.status != 207 || !ParseMultistatus(response.body, &ms, &error) ||
      ms.responses.empty()) {
    return Fail(failure, ical_driver::kExitCalendar,
                config_.url + " is not a calendar: the server answered PROPFIND with HTTP " +
                    std::to_string(response.status) + " and no WebDAV properties");
  }
  *collection = ms.responses.front();
  if (!collection->is_calendar) {
    return Fail(failure, ical_driver::kExitCalendar,
                config_.url + " is not a calendar collection (its resource type lacks calendar)");
  }
  // supports_vevent starts true, so a server that lists no component set passes this check.
  if (!collection->supports_vevent) {
    return Fail(failure, ical_driver::kExitCalendar,
                "the calendar " + config_.url + " does not hold events (VEVENT)");
  }
  return true;
}

bool CServer::Report(const std::string& body, CMultistatus* out, CDriverFailure* failure) {
  CHttpResponse response;
  if (!Send("REPORT", path_, kXmlHeaders, body, &response, failure)) return false;
  std::string error;
  // Any status other than 207 fails. An unparseable body fails too, even when the status is 207.
  if (response.status != 207 || !ParseMultistatus(response.body, out, &error)) {
    return Fail(failure, ical_driver::kExitCalendar,
                "the server's answer to a calendar REPORT on " + config_.url +
                    " is not a calendar's (HTTP " + std::to_string(response.status) + ")");
  }
  return true;
}

bool CServer::QueryFrom(const std::string& start_utc, CMultistatus* out, CDriverFailure* failure) {
  return Report(CalendarQueryBody(start_utc), out, failure);
}

bool CServer::ChangesSince(const std::string& token, CMultistatus* out, bool* token_valid,
                           CDriverFailure* failure) {
  *token_valid = true;
  CHttpResponse response;
  if (!Send("REPORT", path_, {"Content-Type: application/xml; charset=utf-8"},
            SyncCollectionBody(token), &response, failure)) {
    return false;
  }
  // A token the server no longer knows: 403 or 409 with valid-sync-token, or 400 from some.
  if (response.status == 400 || response.status == 403 || response.status == 409 ||
      response.status == 412) {
    *token_valid = false;
    return true;
  }
  std::string error;
  if (response.status != 207 || !ParseMultistatus(response.body, out, &error)) {
    return Fail(failure, ical_driver::kExitCalendar,
                "the server's answer to sync-collection on " + config_.url +
                    " is not a calendar's (HTTP " + std::to_string(response.status) + ")");
  }
  return true;
}

bool CServer::Multiget(const std::vector<std::string>& hrefs, CMultistatus* out,
                       CDriverFailure* failure) {
  return Report(MultigetBody(hrefs), out, failure);
}

bool CServer::Get(const std::string& href, CHttpResponse* response, CDriverFailure* failure) {
  return Send("GET", href, {}, "", response, failure);
}

bool CServer::Put(const std::string& href, const std::string& data, const std::string& if_match,
                  CHttpResponse* response, CDriverFailure* failure) {
  std::vector<std::string> headers = {"Content-Type: text/calendar; charset=utf-8"};
  // Without an ETag the PUT creates the resource only if none exists at that href. With one, a
  // version changed on the server makes the PUT fail, which the caller judges from the status.
  headers.push_back(if_match.empty() ? "If-None-Match: *" : "If-Match: " + if_match);
  return Send("PUT", href, headers, data, response, failure);
}

bool CServer::Delete(const std::string& href, const std::string& if_match, CHttpResponse* response,
                     CDriverFailure* failure) {
  // Like Put, the If-Match makes the server refuse the delete when the resource changed since its
  // ETag was read.
  return Send("DELETE", href, {"If-Match: " + if_match}, "", response, failure);
}

}  // namespace caldav_driver
