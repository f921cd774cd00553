/*
 * Runs the driver's HTTP requests through one reused libcurl easy handle. The constructor creates
 * the handle, setting libcurl up once per process, and Init must follow to fix the timeouts,
 * certificate checks and login. Each Send then sets the method, headers and body of one request,
 * collects the answer's body and ETag header, and counts the request. A transport error becomes an
 * HttpFailure kind with a message naming the method and URL. Any HTTP status, even 4xx or 5xx, is
 * a successful Send for the caller to judge. UrlOrigin and UrlPath split a configured URL into the
 * part Send prefixes and the collection's path.
 */
#include "drivers/caldav/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <cstring>

namespace caldav_driver {
namespace {

CURL* Handle(void* p) {
  return static_cast<CURL*>(p);
}

// Returning the full size lets libcurl go on. Any smaller number would make it abort the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// libcurl calls this for every header line, status line included. The name is compared without
// regard to case, and the last ETag line wins: "ETag: \"e1\"\r\n" gives "\"e1\"".
size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
  const size_t length = size * count;
  std::string line(data, length);
  constexpr char kName[] = "etag:";
  // A line must be longer than "etag:" (five characters) before its name is compared.
  if (line.size() > sizeof kName - 1) {
    std::string name = line.substr(0, sizeof kName - 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == kName) {
      std::string value = line.substr(sizeof kName - 1);
      const size_t first = value.find_first_not_of(" \t");
      const size_t last = value.find_last_not_of(" \t\r\n");
      *static_cast<std::string*>(user) =
          first == std::string::npos ? "" : value.substr(first, last - first + 1);
    }
  }
  return length;
}

// The static in the constructor runs curl_global_init once per process, before the first handle is
// created.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

CHttpClient::CHttpClient() {
  static CurlGlobal global;
  curl_ = curl_easy_init();
}

CHttpClient::~CHttpClient() {
  // The handle is null when curl_easy_init failed. Init reports that case.
  if (curl_ != nullptr) curl_easy_cleanup(Handle(curl_));
}

bool CHttpClient::Init(const CConfig& config, const std::string& password, std::string* error) {
  CURL* c = Handle(curl_);
  if (c == nullptr) {
    *error = "libcurl cannot be started";
    return false;
  }
  timeout_seconds_ = config.timeout_seconds;
  // libcurl then uses no signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Redirects are not followed, so a 3xx comes back to the caller as its status.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, config.timeout_seconds);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, config.timeout_seconds);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // The empty string asks for every encoding libcurl supports and has it decode the body.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  // With a CA file, only certificates that chain to it verify.
  if (!config.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, config.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  if (!config.netrc_file.empty()) {
    // The login then must come from the netrc file. A configured user selects which of its entries
    // applies.
    curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_REQUIRED));
    curl_easy_setopt(c, CURLOPT_NETRC_FILE, config.netrc_file.c_str());
    if (!config.user.empty()) curl_easy_setopt(c, CURLOPT_USERNAME, config.user.c_str());
  } else {
    curl_easy_setopt(c, CURLOPT_USERNAME, config.user.c_str());
    // libcurl copies string options, so the local password may be destroyed after Init.
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_USERAGENT, "datebook-caldav-driver/1");
  return true;
}

bool CHttpClient::Send(const std::string& method, const std::string& url,
                       const std::vector<std::string>& headers, const std::string& body,
                       CHttpResponse* response, HttpFailure* failure, std::string* error) {
  CURL* c = Handle(curl_);
  *response = CHttpResponse();
  *failure = HttpFailure::kNone;
  // Counted before the transfer, so failed requests count too.
  ++requests_;
  curl_slist* list = nullptr;
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  // No "Expect: 100-continue" round trip before a large body.
  list = curl_slist_append(list, "Expect:");
  // A body-less request must not inherit the last one's body.
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  // HTTPGET drops the POSTFIELDS body of an earlier request on the reused handle. GET then clears
  // the custom method, while DELETE keeps its name and is sent without a body.
  if (method == "GET" || method == "DELETE") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method == "GET" ? nullptr : method.c_str());
  } else {
    // POSTFIELDS does not copy the data, so body must stay alive until curl_easy_perform returns,
    // as it does here. The custom method replaces POST for PUT, PROPFIND and REPORT.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response->body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &response->etag);
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  const CURLcode code = curl_easy_perform(c);
  // The list and the stack error buffer die at the end of this call. The handle must not keep
  // pointers to them for the next request.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(list);
  if (code == CURLE_OK) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response->status);
    return true;
  }
  // libcurl's detailed message is preferred, and curl_easy_strerror is used when it left none.
  const std::string detail = message[0] != '\0' ? message : curl_easy_strerror(code);
  switch (code) {
    // Failures to resolve, to connect, or to send or receive are treated as the server being out
    // of reach.
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      *failure = HttpFailure::kUnreachable;
      *error = "the server cannot be reached (" + method + " " + url + "): " + detail;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      *failure = HttpFailure::kTimeout;
      *error = "the server did not answer within " + std::to_string(timeout_seconds_) +
               " seconds (" + method + " " + url + "; the configuration's timeout)";
      break;
    // Certificate and handshake errors, including an unreadable CA file, are reported as TLS that
    // did not verify.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      *failure = HttpFailure::kTls;
      *error = "the server's TLS certificate does not verify (" + url + "): " + detail;
      break;
    default:
      *failure = HttpFailure::kOther;
      *error = "the request " + method + " " + url + " failed: " + detail;
      break;
  }
  return false;
}

std::string UrlOrigin(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t path = url.find('/', scheme + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

std::string UrlPath(const std::string& url) {
  if (url.find("://") == std::string::npos) return url;
  const std::string origin = UrlOrigin(url);
  return url.size() > origin.size() ? url.substr(origin.size()) : "/";
}

}  // namespace caldav_driver
