// caldav_driver: the host driver for a calendar on a CalDAV server (RFC 4791).
//
// The conduit runs it as
//   caldav_driver <command> <folder> <file> <user> <days> <screen> <hllname>
// with the environment PATH=<HLLPath>; (and TZ). <hllname> names the driver's configuration file
// in that folder (or is its absolute path); the local state lives beside it. A failure leaves its
// explanation in <folder>conderr.txt, which the conduit logs, and ends with a code other than 0.
#include <libical/ical.h>
#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/caldav/caldav_commands.h"
#include "drivers/ical/driver_files.h"

namespace {

constexpr int kFixedWords = 6;  // command, folder, file ... days, screen, hllname

constexpr char kHelp[] =
    "usage: caldav_driver <install|extract|update> <folder> <file> <user...> <days> <screen> "
    "<config>\n"
    "\n"
    "The host driver for a calendar collection on a CalDAV server. <config> is a file name in\n"
    "the folder that the environment's PATH names (PATH=<folder>;), or an absolute path; it\n"
    "holds \"key = value\" lines (hotsync setup caldav writes it):\n"
    "  url = https://server/path/to/calendar/   the calendar collection\n"
    "  user = NAME\n"
    "  password-file = PATH   a file only its owner may read; its first line is the password\n"
    "  netrc = PATH           or a netrc file that holds the server's login\n"
    "  ca-file = PATH         optional: verify the server's certificate with this CA only\n"
    "  timeout = SECONDS      optional: the time limit of each request (default 60)\n"
    "  extract  reads what changed on the server since the last extract (one sync-collection\n"
    "           request when nothing did) into the state <config>.state.ics, and writes\n"
    "           <folder><file>: the events that start on today or the <days> days after it,\n"
    "           recurring events as their occurrences, as the iCalendar driver does\n"
    "  update   applies the exchange file <folder><file>: PUT with If-Match or If-None-Match,\n"
    "           DELETE with If-Match; an event changed on the server since the extract fails\n"
    "           the update before anything is written\n"
    "  install  checks that the URL is a calendar collection of events\n"
    "A failure writes its explanation to <folder>conderr.txt and ends with exit code 2 (usage\n"
    "or configuration), 3 (calendar), 4 (exchange file), 5 (writing), 6 (server unreachable,\n"
    "timed out, failed, or TLS not verified), 7 (user refused) or 8 (changed on the server).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return ical_driver::kExitOk;
  }
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() < kFixedWords + 1) {
    std::fputs(kHelp, stderr);
    return ical_driver::kExitUsage;
  }
  icalerror_set_errors_are_fatal(0);
  xmlInitParser();
  const std::string& command = words[0];
  caldav_driver::CCaldavRequest request;
  request.exchange.folder = words[1];
  if (request.exchange.folder.empty() || request.exchange.folder.back() != '/') {
    request.exchange.folder += '/';
  }
  request.exchange.file = words[2];
  const std::string& days = words[words.size() - 3];
  request.config_path = ical_driver::HllFilePath(words.back());
  request.command = command;

  ical_driver::CDriverFailure failure;
  char* end = nullptr;
  const long day_count = std::strtol(days.c_str(), &end, 10);
  bool ok = false;
  if (request.config_path.empty()) {
    failure = {ical_driver::kExitUsage, "no configuration: PATH names no folder and " +
                                            words.back() + " is not an absolute path"};
  } else if (end == days.c_str() || *end != '\0' || day_count < 0 || day_count > 100000) {
    failure = {ical_driver::kExitUsage, "the number of days \"" + days + "\" is not a number"};
  } else if (command == "extract") {
    request.exchange.days = static_cast<int>(day_count);
    ok = caldav_driver::RunCaldavExtract(request, &failure);
  } else if (command == "update") {
    ok = caldav_driver::RunCaldavUpdate(request, &failure);
  } else if (command == "install") {
    ok = caldav_driver::RunCaldavInstall(request, &failure);
  } else {
    failure = {ical_driver::kExitUsage, "unknown command \"" + command + "\""};
  }
  if (ok) return ical_driver::kExitOk;
  const std::string message = "CalDAV host driver, " + command + ": " + failure.message;
  std::fprintf(stderr, "%s\n", message.c_str());
  ical_driver::WriteErrorFile(request.exchange.folder, message);
  return failure.exit_code;
}
