/*
 * Parses the driver's "key = value" configuration into a CConfig, reads the password from its
 * owner-only file, and writes a CConfig back out as text. ReadConfig resets the struct and fills
 * it line by line. After the loop it requires an http or https URL, adds a trailing slash, and
 * demands exactly one of password-file and netrc. ReadPassword relies on that check having passed.
 * FormatConfig writes only the fields that are set and leaves out the default timeout.
 */
#include "drivers/caldav/caldav_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace caldav_driver {
namespace {

// Strips spaces, tabs and carriage returns at both ends, so files with CRLF line endings parse; an
// all-blank line gives "".
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool IsHttpUrl(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

}  // namespace

bool ReadConfig(const std::string& path, CConfig* config, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "the configuration " + path + " cannot be read: " + std::strerror(errno) +
             " (hotsync setup caldav writes it)";
    return false;
  }
  *config = CConfig();
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const size_t equals = trimmed.find('=');
    const std::string where = path + " line " + std::to_string(number);
    if (equals == std::string::npos) {
      *error = "the configuration " + where + " is not \"key = value\"";
      return false;
    }
    const std::string key = Trim(trimmed.substr(0, equals));
    const std::string value = Trim(trimmed.substr(equals + 1));
    // A key given twice keeps its last value.
    if (key == "url") {
      config->url = value;
    } else if (key == "user") {
      config->user = value;
    } else if (key == "password-file") {
      config->password_file = value;
    } else if (key == "netrc") {
      config->netrc_file = value;
    } else if (key == "ca-file") {
      config->ca_file = value;
    } else if (key == "timeout") {
      char* end = nullptr;
      // The end check rejects trailing text: "60s" leaves end at 's' and fails; "0" and "3601"
      // fail the range.
      const long seconds = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || seconds < 1 || seconds > 3600) {
        *error = "the configuration " + where + ": the timeout is 1 to 3600 seconds";
        return false;
      }
      config->timeout_seconds = seconds;
    } else if (key == "rehearsal") {
      if (value != "yes") {
        *error = "the configuration " + where + ": rehearsal is \"yes\" or not given";
        return false;
      }
      config->rehearsal = true;
    } else {
      *error = "the configuration " + where + " has an unknown key \"" + key + "\"";
      return false;
    }
  }
  if (!IsHttpUrl(config->url)) {
    *error = "the configuration " + path + " names no http:// or https:// url";
    return false;
  }
  // The URL is not empty here because it passed IsHttpUrl; ".../calendar" becomes ".../calendar/".
  if (config->url.back() != '/') config->url += '/';
  // Equal emptiness means both are set or neither is.
  if (config->password_file.empty() == config->netrc_file.empty()) {
    *error = "the configuration " + path + " names neither or both of password-file and netrc";
    return false;
  }
  return true;
}

bool ReadPassword(const CConfig& config, std::string* password, std::string* error) {
  password->clear();
  // With netrc the password stays empty and the call succeeds.
  if (config.password_file.empty()) return true;
  const std::string& path = config.password_file;
  // O_NOFOLLOW refuses a symbolic link as the last path component.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = "the password file " + path + " cannot be opened: " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // fstat on the open descriptor checks the very file that is read; the 077 mask catches any group
  // or other bit, so mode 640 fails.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    ::close(fd);
    *error = "the password file " + path +
             " must be a regular file of this user that only its owner may read (chmod 600)";
    return false;
  }
  std::string text;
  char buffer[512];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 4096) text.append(buffer, n);
  ::close(fd);
  // Only the first line counts: "secret\nmore" yields "secret".
  const size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  if (text.empty()) {
    *error = "the password file " + path + " is empty";
    return false;
  }
  *password = text;
  return true;
}

std::string FormatConfig(const CConfig& config) {
  std::ostringstream out;
  out << "# The CalDAV host driver's configuration (caldav_driver --help).\n";
  out << "url = " << config.url << "\n";
  if (!config.user.empty()) out << "user = " << config.user << "\n";
  if (!config.password_file.empty()) out << "password-file = " << config.password_file << "\n";
  if (!config.netrc_file.empty()) out << "netrc = " << config.netrc_file << "\n";
  if (!config.ca_file.empty()) out << "ca-file = " << config.ca_file << "\n";
  if (config.timeout_seconds != kDefaultTimeoutSeconds) {
    out << "timeout = " << config.timeout_seconds << "\n";
  }
  if (config.rehearsal) out << "rehearsal = yes\n";
  return out.str();
}

}  // namespace caldav_driver
