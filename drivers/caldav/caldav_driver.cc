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

// The usage text handed to ReadCommandLine. The exit codes listed at its end must stay in step
// with the codes the commands put into a CDriverFailure: 2 to 5 from ical_driver, and 6 to 8
// (kExitServer, kExitAuth, kExitConflict) from caldav_server.h.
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
    "  rehearsal = yes        only in the copy that hotsync sync --dry-run makes: the update\n"
    "                         changes the state alone and sends nothing to the server\n"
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
  ical_driver::CCommandLine line;
  // A result of zero or more means ReadCommandLine has already answered or refused the command
  // line, and that result is the exit code. Only a negative result lets the run go on.
  const int help = ical_driver::ReadCommandLine(argc, argv, kHelp, &line);
  if (help >= 0) return help;
  // Errors in libical are made non-fatal, so a malformed calendar from the server comes back as an
  // error the commands can report instead of ending the process.
  icalerror_set_errors_are_fatal(0);
  // libxml2 is set up once, before any request body is built or any multistatus answer is parsed.
  xmlInitParser();
  caldav_driver::CCaldavRequest request;
  request.exchange.folder = line.folder;
  request.exchange.file = line.file;
  // An empty path means HllFilePath found neither a folder in PATH nor an absolute name. That case
  // is the first checked below.
  request.config_path = ical_driver::HllFilePath(line.hll_name);
  request.command = line.command;

  ical_driver::CDriverFailure failure;
  bool ok = false;
  // The checks run in this order. A missing configuration is therefore reported even for an
  // unknown command, and a bad <days> value even for update and install, which never read it.
  if (request.config_path.empty()) {
    failure = {ical_driver::kExitUsage, "no configuration: PATH names no folder and " +
                                            line.hll_name + " is not an absolute path"};
  } else if (!line.days_ok) {
    failure = ical_driver::DaysFailure(line);
  } else if (line.command == "extract") {
    // Only extract uses the day count. It bounds the window of occurrences written to the exchange
    // file.
    request.exchange.days = line.days;
    ok = caldav_driver::RunCaldavExtract(request, &failure);
  } else if (line.command == "update") {
    ok = caldav_driver::RunCaldavUpdate(request, &failure);
  } else if (line.command == "install") {
    ok = caldav_driver::RunCaldavInstall(request, &failure);
  } else {
    failure = {ical_driver::kExitUsage, "unknown command \"" + line.command + "\""};
  }
  // Every branch ends here. FinishRun turns ok and any failure set above into the process's exit
  // code.
  return ical_driver::FinishRun(ok, "CalDAV host driver", line, failure);
}
