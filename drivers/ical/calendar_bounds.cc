/*
 * Holds the checks that bound what a calendar may cost before and after libical parses it.
 * OpenWithoutBlocking, CheckFileKind and ReadBounded refuse anything that is not a regular file
 * and cap the bytes read. NestingDepth and CheckOffsetTexts scan the raw text before parsing.
 * CheckZoneRules walks the observances of each parsed VTIMEZONE, and RuleWalksInBoundedTime judges
 * an event's recurrence rule. None of the checks changes its input; the failing ones set *error
 * with the path, line, zone or rule they are about.
 */
#include "drivers/ical/calendar_bounds.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drivers/ical/calendar_text.h"

namespace ical_driver {
namespace {

// Rounds up to whole megabytes: 1 byte gives "1 MB", 1,048,576 bytes "1 MB", 1,048,577 bytes "2
// MB".
std::string Megabytes(size_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

// errno is read when the text is built, so this must be called before anything else can change
// errno.
std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string TzidOf(icalcomponent* zone) {
  icalproperty* tzid = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
  const char* value = tzid != nullptr ? icalproperty_get_tzid(tzid) : nullptr;
  return value != nullptr ? value : "";
}

// The text of the non-_r form is not the caller's to free, so only a copy is kept.
std::string PropertyValue(icalproperty* p) {
  const char* value = icalproperty_get_value_as_string(p);
  return value != nullptr ? value : "";
}

// The UTC offsets that exist: no place is more than 18 hours from UTC.
constexpr int kMaxUtcOffsetSeconds = 18 * 3600;
// A time-zone rule is walked from its start to the last year libical expands zones to: a rule
// that changes the offset more often than this in that span (FREQ=WEEKLY from 1900, say) is
// refused, as libical would spend long and much memory expanding it.
constexpr int kMaxZoneChanges = 5000;
constexpr int kLastZoneYear = 2037;

// Shows hours and minutes and drops seconds: -19800 gives "-0530", and 90000 gives "+2500".
std::string OffsetText(int seconds) {
  char text[16];
  const int magnitude = seconds < 0 ? -seconds : seconds;
  std::snprintf(text, sizeof text, "%c%02d%02d", seconds < 0 ? '-' : '+', magnitude / 3600,
                magnitude / 60 % 60);
  return text;
}

// libical ends each BY array with ICAL_RECURRENCE_ARRAY_MAX, so a first element equal to it means
// the filter is empty.
bool Filters(const short* values) {
  return values[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

}  // namespace

// O_NOCTTY stops a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps the
// descriptor, and so any flock held on it, out of child processes.
int OpenWithoutBlocking(const std::string& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Works on a stat the caller took with fstat on the open descriptor, so the verdict concerns the
// file actually opened, not whatever the path names later.
bool CheckFileKind(const std::string& path, const struct stat& info, size_t max_bytes,
                   std::string* error) {
  if (!S_ISREG(info.st_mode)) {
    const char* kind = S_ISFIFO(info.st_mode)                           ? "a FIFO"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                       : S_ISDIR(info.st_mode)                          ? "a folder"
                                                                        : "not a file";
    *error = path + " is " + kind + ", not a regular file; the driver reads only files";
    return false;
  }
  // A size equal to max_bytes passes; one byte more is refused.
  if (static_cast<unsigned long long>(info.st_size) > max_bytes) {
    *error = path + " holds " + std::to_string(info.st_size) + " bytes, more than the limit of " +
             Megabytes(max_bytes) + " (" + kMaxCalendarSetting + ")";
    return false;
  }
  return true;
}

// pread from an explicit offset starting at 0 ignores and keeps the descriptor's own position.
// Since a read may return fewer bytes than asked, the loop runs until pread answers 0.
bool ReadBounded(int fd, const std::string& path, size_t max_bytes, std::string* bytes,
                 std::string* error) {
  bytes->clear();
  // Room for the whole file at once; a file that grows meanwhile still reads to its end.
  struct stat info {};
  // A failed fstat, or a size over the limit, only skips the reservation; the loop's own check
  // still refuses the file.
  if (fstat(fd, &info) == 0 && info.st_size > 0 && static_cast<size_t>(info.st_size) <= max_bytes) {
    bytes->reserve(static_cast<size_t>(info.st_size));
  }
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    // A read interrupted by a signal is tried again at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Errno("cannot read", path);
      return false;
    }
    if (n == 0) return true;
    at += n;
    bytes->append(buffer, static_cast<size_t>(n));
    // The check comes after the append, so up to one buffer (64 KiB) past max_bytes is held before
    // the refusal.
    if (bytes->size() > max_bytes) {
      *error = path + " grew beyond the limit of " + Megabytes(max_bytes) + " (" +
               kMaxCalendarSetting + ") while it was read";
      return false;
    }
  }
}

// Up to six upper-cased bytes of each content line's name are gathered; at ';', ':' or an unfolded
// line end the name is settled: BEGIN goes one deeper and END one shallower, never below zero.
// "BEGIN:VCALENDAR", "BEGIN:VEVENT", "END:VEVENT", "END:VCALENDAR" gives 2.
int NestingDepth(const std::string& text, int limit) {
  int depth = 0, deepest = 0;
  std::string name;  // the start of the current content line's name, upper case
  bool in_name = false;
  auto settle = [&]() {
    if (name == "BEGIN") {
      deepest = std::max(deepest, ++depth);
    } else if (name == "END" && depth > 0) {
      --depth;
    }
    name.clear();
  };
  // Scanning stops once deepest exceeds limit, so the answer is then just limit + 1 and the rest
  // of a large text goes unread.
  for (size_t i = 0; i < text.size() && deepest <= limit; ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A line that begins with a blank continues the content line before it.
      const size_t next = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
      if (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
        i = next;
        continue;
      }
      // A line that ended while its name was still being read settles that name, so "BEGIN" alone
      // on a line counts.
      if (in_name) settle();
      in_name = true;
      name.clear();
      // i becomes the last byte of the break, and the loop's ++i lands on the first byte of the
      // next line.
      i = next - 1;
      continue;
    }
    if (i == 0) in_name = true;
    if (!in_name) continue;
    if (c == ';' || c == ':') {
      settle();
      in_name = false;
    } else if (name.size() < 6) {
      name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    } else {
      in_name = false;  // longer than BEGIN: not one
      name.clear();
    }
  }
  return deepest;
}

bool CheckOffsetTexts(const std::string& text, std::string* error) {
  // The match ignores case and must be followed by ';' or ':'. The size test also ensures that
  // text[at + length] exists.
  auto starts_with_name = [&](size_t at, const char* name) {
    const size_t length = std::strlen(name);
    if (text.size() - at <= length || strncasecmp(text.c_str() + at, name, length) != 0) {
      return false;
    }
    return text[at + length] == ':' || text[at + length] == ';';
  };
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (starts_with_name(start, "TZOFFSETFROM") || starts_with_name(start, "TZOFFSETTO")) {
      // The content line, unfolded: a line that begins with a blank continues it.
      std::string line = text.substr(start, end - start);
      // Each following line that begins with a blank is appended without its LF and blank (end + 2
      // skips both), after a CR is taken off the text gathered so far.
      while (end + 1 < text.size() && (text[end + 1] == ' ' || text[end + 1] == '\t')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t next = std::min(text.find('\n', end + 1), text.size());
        line += text.substr(end + 2, next - end - 2);
        end = next;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t colon = line.find(':');
      const std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
      // Every byte after the first must be a digit: "+0200" and "-053000" pass, "+020" fails on
      // its size, and "+0200x" on its size and a non-digit.
      const bool digits = std::all_of(value.begin() + (value.empty() ? 0 : 1), value.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
      // The size test comes first, so value[0] is read only when the value is not empty.
      if (!(value.size() == 5 || value.size() == 7) || (value[0] != '+' && value[0] != '-') ||
          !digits) {
        *error = "a time zone's line \"" + QuotedText(EscapedBytes(line).c_str()) + "\"" +
                 " holds no UTC offset (a sign and four or six digits, +0200)";
        return false;
      }
    }
    // end is the LF that ends the line, folded lines included, so the next pass starts at the
    // first unchecked line.
    start = end + 1;
  }
  return true;
}

// Each sub-component of each VTIMEZONE is walked, not only STANDARD and DAYLIGHT: first its
// offsets are checked in parsed form, then each RRULE is expanded from the sub-component's
// DTSTART.
bool CheckZoneRules(icalcomponent* calendar, std::string* error) {
  for (icalcomponent* zone = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT);
       zone; zone = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
    const std::string name = "the time zone \"" + TzidOf(zone) + "\"";
    for (icalcomponent* part = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); part;
         part = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
      for (icalproperty* p = icalcomponent_get_first_property(part, ICAL_ANY_PROPERTY); p;
           p = icalcomponent_get_next_property(part, ICAL_ANY_PROPERTY)) {
        const icalproperty_kind kind = icalproperty_isa(p);
        if (kind != ICAL_TZOFFSETFROM_PROPERTY && kind != ICAL_TZOFFSETTO_PROPERTY) continue;
        const int offset = kind == ICAL_TZOFFSETTO_PROPERTY ? icalproperty_get_tzoffsetto(p)
                                                            : icalproperty_get_tzoffsetfrom(p);
        // The bound is inclusive: 64800 seconds (+1800) passes, 64801 is refused.
        if (offset > kMaxUtcOffsetSeconds || offset < -kMaxUtcOffsetSeconds) {
          *error = name + " has the UTC offset " + OffsetText(offset) +
                   ", which does not exist (offsets lie within 18 hours of UTC)";
          return false;
        }
      }
      icalproperty* start = icalcomponent_get_first_property(part, ICAL_DTSTART_PROPERTY);
      // The rules of an observance that has no DTSTART are skipped: there is no start to expand
      // them from.
      for (icalproperty* p = icalcomponent_get_first_property(part, ICAL_RRULE_PROPERTY);
           p != nullptr && start != nullptr;
           p = icalcomponent_get_next_property(part, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype rule = icalproperty_get_rrule(p);
        // A rule that repeats within a day is refused unwalked: libical steps through it between
        // two changes, which for filters that rarely or never match takes hours.
        if (rule.freq == ICAL_SECONDLY_RECURRENCE || rule.freq == ICAL_MINUTELY_RECURRENCE ||
            rule.freq == ICAL_HOURLY_RECURRENCE) {
          *error = name + " has a rule that repeats within a day (" + PropertyValue(p) +
                   "); a time zone changes its offset a few times a year";
          return false;
        }
        icalrecur_iterator* it = icalrecur_iterator_new(rule, icalproperty_get_dtstart(start));
        if (it == nullptr) continue;  // libical will not expand it either
        int changes = 0;
        // Stops at a null time (the rule has ended), at a year past kLastZoneYear, or when changes
        // reaches kMaxZoneChanges + 1, so at most 5001 steps are taken per rule.
        for (icaltimetype t = icalrecur_iterator_next(it);
             !icaltime_is_null_time(t) && t.year <= kLastZoneYear && changes <= kMaxZoneChanges;
             t = icalrecur_iterator_next(it)) {
          ++changes;
        }
        icalrecur_iterator_free(it);
        if (changes > kMaxZoneChanges) {
          *error = name + " has a rule that changes its offset more than " +
                   std::to_string(kMaxZoneChanges) + " times (" + PropertyValue(p) +
                   "); a time zone changes its offset a few times a year";
          return false;
        }
      }
    }
  }
  return true;
}

// Rules of daily or longer frequency always pass. For hourly, minutely and secondly rules, filters
// of month, month day, year day, week number or set position refuse all three, a weekday filter
// refuses minutely and secondly, and hour, minute or second filters refuse only secondly.
// FREQ=HOURLY;BYDAY=MO passes, FREQ=MINUTELY;BYDAY=MO does not.
bool RuleWalksInBoundedTime(const icalrecurrencetype& rule) {
  if (rule.freq != ICAL_HOURLY_RECURRENCE && rule.freq != ICAL_MINUTELY_RECURRENCE &&
      rule.freq != ICAL_SECONDLY_RECURRENCE) {
    return true;
  }
  if (Filters(rule.by_month) || Filters(rule.by_month_day) || Filters(rule.by_year_day) ||
      Filters(rule.by_week_no) || Filters(rule.by_set_pos)) {
    return false;
  }
  // Days of the week match within a week: 168 hours, but 10,080 minutes.
  if (rule.freq != ICAL_HOURLY_RECURRENCE && Filters(rule.by_day)) return false;
  return rule.freq != ICAL_SECONDLY_RECURRENCE ||
         (!Filters(rule.by_hour) && !Filters(rule.by_minute) && !Filters(rule.by_second));
}

}  // namespace ical_driver
