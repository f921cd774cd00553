// The bounds on what the driver reads and expands, so that a file that is no person's calendar,
// or one made to harm, is refused in little time and memory: only regular files up to a size,
// components nested up to a depth, time zones and rules that libical expands in bounded time.
#ifndef DBC_DRIVERS_ICAL_CALENDAR_BOUNDS_H_
#define DBC_DRIVERS_ICAL_CALENDAR_BOUNDS_H_

#include <libical/ical.h>
#include <stddef.h>
#include <sys/stat.h>

#include <string>

namespace ical_driver {

// The largest calendar the driver reads unless told otherwise: far above any person's calendar,
// and small enough that a file that is not one costs little time and memory before it is refused.
constexpr size_t kDefaultMaxCalendarMegabytes = 64;
// The environment variable that sets another limit, in whole megabytes.
constexpr char kMaxCalendarSetting[] = "DATEBOOK_DRIVER_MAX_CALENDAR_MB";
// The deepest nesting of components the driver reads (a calendar's own go three or four deep).
constexpr int kMaxNesting = 64;

// Opens a file for reading without waiting: a FIFO without a writer opens at once (and is then
// refused by CheckFileKind). Answers the descriptor, or -1 with errno set.
int OpenWithoutBlocking(const std::string& path);

// Refuses (with *error, beginning with the path) what is not a regular file (a FIFO, a device
// such as /dev/zero, a folder) and a file above max_bytes, before anything is read from it. The
// message names the limit and kMaxCalendarSetting.
bool CheckFileKind(const std::string& path, const struct stat& info, size_t max_bytes,
                   std::string* error);

// Reads fd from its start to its end into *bytes, refusing more than max_bytes (a file that grows
// while it is read). Answers false with *error set.
bool ReadBounded(int fd, const std::string& path, size_t max_bytes, std::string* bytes,
                 std::string* error);

// The greatest depth at which components nest in iCalendar text, counted from its BEGIN and END
// lines as libical reads them (a content line's name ends at ';' or ':', folded lines continue
// it), counting no further once it passes `limit`. libical and the driver walk components
// recursively, so text nested deeper than kMaxNesting is refused before it is parsed.
int NestingDepth(const std::string& text, int limit);

// Finds a TZOFFSETFROM or TZOFFSETTO line whose value is not an offset as calendars write it
// (a sign and four or six digits). libical reads such a text without a complaint but to another
// offset ("+020" as 20 minutes, a stray byte after "+0200" as 2 minutes), and writes that offset
// back, so that the zone's times would move. Answers false with *error quoting the line.
bool CheckOffsetTexts(const std::string& text, std::string* error);

// Checks the observances (STANDARD, DAYLIGHT) of each VTIMEZONE of the calendar: UTC offsets that
// exist (within 18 hours), no rule that repeats within a day, and no rule that changes the offset
// more than a few thousand times up to 2037, the last year libical expands a zone to. Answers
// false with *error naming the zone and the rule or offset.
bool CheckZoneRules(icalcomponent* calendar, std::string* error);

// Whether libical walks the event rule from one occurrence to the next in bounded time. It steps
// through every hour (minute, second) of a rule that repeats within the day, testing its filters:
// with filters of months or days of the month or year, which may never match (30 February), one
// step to the next occurrence takes minutes or hours; so do days of the week for minutes and
// seconds, and any filter for seconds.
bool RuleWalksInBoundedTime(const icalrecurrencetype& rule);

}  // namespace ical_driver

#endif  // DBC_DRIVERS_ICAL_CALENDAR_BOUNDS_H_
