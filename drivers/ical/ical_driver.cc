// ical_driver: the host driver for an iCalendar (RFC 5545) file, built on libical.
//
// The conduit runs it as
//   ical_driver <command> <folder> <file> <user> <days> <screen> <hllname>
// with the environment PATH=<HLLPath>; and nothing else. The words are not quoted, so a user ID
// with blanks arrives as several words: the first three and the last three words are taken as
// they are and the words between them are the user ID. The calendar is <hllname> in the folder
// that PATH names, or <hllname> itself when it is an absolute path. A failure leaves its
// explanation in <folder>conderr.txt, which the conduit logs, and ends with a code other than 0.
// DATEBOOK_DRIVER_MAX_CALENDAR_MB in the environment sets the largest calendar it reads.
#include <libical/ical.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/ical/commands.h"
#include "drivers/ical/driver_files.h"
#include "drivers/ical/heap_reserve.h"

namespace {

constexpr long kMaxLimitMegabytes = 4096;

constexpr char kHelp[] =
    "usage: ical_driver <install|extract|update> <folder> <file> <user...> <days> <screen> "
    "<calendar>\n"
    "\n"
    "The host driver for an iCalendar file. <calendar> is a file name in the folder that the\n"
    "environment's PATH names (PATH=<folder>;), or an absolute path.\n"
    "  extract  writes <folder><file>: an exchange file of the calendar's events that start on\n"
    "           today or the <days> days after it (whole local days), recurring events as their\n"
    "           occurrences\n"
    "  update   applies the exchange file <folder><file> to the calendar\n"
    "  install  creates an empty calendar when there is none; <file> names an .ics file to\n"
    "           import into it, when it exists (a time zone of a name the calendar holds must\n"
    "           give the same times)\n"
    "Texts reach the handheld in Windows-1252: a character it cannot hold reads \"?\" there and a\n"
    "note longer than a record holds is cut; both are said on standard error, and the calendar\n"
    "keeps its own text until the person changes that text on the handheld.\n"
    "The calendar is written atomically, under a lock (flock on the calendar itself), only\n"
    "when a command changes it, keeping the lines of what it did not change; a calendar that\n"
    "is a symbolic link is written through to the link's target. A calendar that another\n"
    "program saves meanwhile is read again and the command starts over. A calendar that is\n"
    "not a regular file, or is larger than DATEBOOK_DRIVER_MAX_CALENDAR_MB megabytes (an\n"
    "environment variable; 64 when unset), is refused. A failure writes its\n"
    "explanation to <folder>conderr.txt and ends with exit code 2 (usage), 3 (calendar),\n"
    "4 (exchange file) or 5 (writing).\n";

}  // namespace

int main(int argc, char** argv) {
  ical_driver::CCommandLine line;
  const int help = ical_driver::ReadCommandLine(argc, argv, kHelp, &line);
  if (help >= 0) return help;
  icalerror_set_errors_are_fatal(0);
  ical_driver::CCalendarFile::KeepCalendarsUntilExit();
  ical_driver::CDriverRequest request;
  request.folder = line.folder;
  request.file = line.file;
  request.calendar_path = ical_driver::HllFilePath(line.hll_name);
  struct stat calendar {};
  if (!request.calendar_path.empty() && stat(request.calendar_path.c_str(), &calendar) == 0 &&
      S_ISREG(calendar.st_mode)) {
    ical_driver::ReserveHeapForCalendar(static_cast<size_t>(calendar.st_size));
  }
  const char* limit = std::getenv(ical_driver::kMaxCalendarSetting);
  char* limit_end = nullptr;
  const long megabytes = limit != nullptr ? std::strtol(limit, &limit_end, 10) : 0;
  const bool limit_ok = limit == nullptr || (limit_end != limit && *limit_end == '\0' &&
                                             megabytes >= 1 && megabytes <= kMaxLimitMegabytes);
  if (limit != nullptr && limit_ok) {
    request.max_calendar_bytes = static_cast<size_t>(megabytes) << 20;
  }

  ical_driver::CDriverFailure failure;
  bool ok = false;
  if (!limit_ok) {
    failure = {ical_driver::kExitUsage, std::string(ical_driver::kMaxCalendarSetting) + "=\"" +
                                            limit + "\" is not a number of megabytes from 1 to " +
                                            std::to_string(kMaxLimitMegabytes)};
  } else if (request.calendar_path.empty()) {
    failure = {ical_driver::kExitUsage, "no calendar: PATH names no folder and the calendar name " +
                                            line.hll_name + " is not an absolute path"};
  } else if (!line.days_ok) {
    failure = ical_driver::DaysFailure(line);
  } else if (line.command == "extract") {
    request.days = line.days;
    ok = ical_driver::RunExtract(request, &failure);
  } else if (line.command == "update") {
    ok = ical_driver::RunUpdate(request, &failure);
  } else if (line.command == "install") {
    ok = ical_driver::RunInstall(request, &failure);
  } else {
    failure = {ical_driver::kExitUsage, "unknown command \"" + line.command + "\""};
  }
  return ical_driver::FinishRun(ok, "iCalendar host driver", line, failure);
}
