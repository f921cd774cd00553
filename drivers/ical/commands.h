// The driver's three commands. Each takes the calendar's lock for its whole run, and either
// completes or leaves the calendar file as it was.
#ifndef DBC_DRIVERS_ICAL_COMMANDS_H_
#define DBC_DRIVERS_ICAL_COMMANDS_H_

#include <stddef.h>

#include <functional>
#include <string>

#include "drivers/ical/calendar_file.h"

namespace ical_driver {

// Exit codes of the driver. The conduit treats every code but 0 as a failure and logs it.
enum : int {
  kExitOk = 0,
  kExitUsage = 2,
  kExitCalendar = 3,  // the calendar is missing, cannot be read or parsed, or is in use
  kExitExchange = 4,  // the update file is missing or damaged, or names an unknown entry
  kExitWrite = 5,     // a file could not be written
};

struct CDriverRequest {
  std::string folder;  // the data folder, ending with "/"
  std::string file;    // extract, update: the exchange file's name; install: the path to import
  int days = 0;        // extract: the window's length in days
  std::string calendar_path;
  size_t max_calendar_bytes = kDefaultMaxCalendarMegabytes
                              << 20;  // a larger calendar (or imported file) is refused
  // Called just before a new calendar replaces the old one; tests play another program's save
  // of the calendar there.
  std::function<void()> before_replace;
};

// How often a command starts over when another program saves the calendar while the command
// works on it, before it gives up (and leaves the work to the next run).
constexpr int kAttemptsWhenReplaced = 3;

struct CDriverFailure {
  int exit_code = kExitOk;
  std::string message;
};

// Records a failure of a command; answers false, for `return Fail(...)`.
inline bool Fail(CDriverFailure* failure, int code, const std::string& message) {
  failure->exit_code = code;
  failure->message = message;
  return false;
}

// One attempt at a command; *replaced tells that another program saved the calendar meanwhile,
// so that nothing was written and the command can start over.
using CommandAttempt = bool (*)(const CDriverRequest& request, CDriverFailure* failure,
                                bool* replaced);

// Runs `attempt` until it succeeds, fails for another reason, or has met another program's save
// kAttemptsWhenReplaced times in a row; the failure then says how often, followed by `then`.
inline bool RunAttempts(CommandAttempt attempt, const CDriverRequest& request,
                        CDriverFailure* failure, const std::string& then = "") {
  for (int tries = 1;; ++tries) {
    bool replaced = false;
    if (attempt(request, failure, &replaced)) return true;
    if (!replaced) return false;
    if (tries == kAttemptsWhenReplaced) {
      failure->message += " (" + std::to_string(tries) + " times)" + then;
      return false;
    }
  }
}

// Writes the exchange file of every event instance that starts in the window: the whole local
// days from today to the day the given number of days later, both included, as the conduit
// expands and compares its repeating events and judges its single records.
bool RunExtract(const CDriverRequest& request, CDriverFailure* failure);

// Applies the update file by status. The whole file is checked and applied in memory first: a
// damaged file or a change to an unknown entry changes nothing. Applying a file twice gives the
// calendar of applying it once. When another program saves the calendar meanwhile, the update is
// applied again to the calendar it saved; when that keeps happening, the update fails and leaves
// the calendar as that program saved it.
bool RunUpdate(const CDriverRequest& request, CDriverFailure* failure);

// Creates an empty calendar when there is none, and imports the iCalendar file the request names
// when there is one: its components (an event the calendar holds is replaced, keeping the
// driver's properties) and its calendar-level properties that the calendar lacks. A time zone
// of a name the calendar already defines is taken only when it gives the same offsets; otherwise
// the import is refused, naming the zone, and the calendar is left as it was.
bool RunInstall(const CDriverRequest& request, CDriverFailure* failure);

}  // namespace ical_driver

#endif  // DBC_DRIVERS_ICAL_COMMANDS_H_
