// The host calendar file: locked, read and checked with libical, and written back atomically.
#ifndef DBC_DRIVERS_ICAL_CALENDAR_FILE_H_
#define DBC_DRIVERS_ICAL_CALENDAR_FILE_H_

#include <libical/ical.h>

#include <memory>
#include <string>
#include <vector>

#include "drivers/ical/calendar_text.h"

namespace ical_driver {

struct CComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, CComponentFree>;

// Writes bytes to path atomically: a temporary file in the same folder, fsync, rename over path,
// fsync of the folder. A failure leaves path as it was and removes the temporary file. A new file
// gets mode 0644, an existing one keeps its mode.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error);

// Reads a whole file. Answers false with *error set when it cannot; *missing tells whether the
// reason is that the file does not exist.
bool ReadWholeFile(const std::string& path, std::string* bytes, bool* missing, std::string* error);

class CCalendarFile {
 public:
  explicit CCalendarFile(std::string path);
  ~CCalendarFile();
  CCalendarFile(const CCalendarFile&) = delete;
  CCalendarFile& operator=(const CCalendarFile&) = delete;

  const std::string& Path() const { return path_; }

  // Takes the lock that keeps two runs of the driver off this calendar at once: an exclusive
  // lock on the file "<calendar>.lock" beside it, held until this object goes. Waits up to ten
  // seconds for another run, then answers false with *error set.
  bool Lock(std::string* error);

  enum class LoadResult { kLoaded, kMissing, kFailed };
  // Reads and parses the calendar as ParseCalendarText does with kTolerant. kFailed (with
  // *error) for a file that cannot be read or parsed that way: such a calendar is never taken for
  // an empty one.
  LoadResult Load(std::string* error);

  // Makes the calendar a new, empty VCALENDAR (VERSION, PRODID).
  void CreateEmpty();
  // Makes the calendar the one `text` holds, as if the file held it; answers false with *error
  // (the calendar unchanged) when ParseCalendarText refuses the text.
  bool LoadText(const std::string& text, std::string* error);

  icalcomponent* Calendar() const { return calendar_.get(); }
  // The calendar's text as read, for CCalendarText::Adopt.
  CCalendarText* Text() { return &text_; }

  // Checks the calendar with libical and writes it atomically. What the run did not change keeps
  // the bytes it was read with (CCalendarText); the text must parse back without any complaint
  // into the calendar in memory, or libical's own text of it is written instead. Each of the
  // checked events (those this run created, and those it changed that passed before) must pass
  // PassesRestrictions. A text equal to the file's is not written, so that the file and its
  // modification time stay as they were. Answers false with *error set, leaving the file as it
  // was, when a check or the write fails.
  bool Save(const std::vector<icalcomponent*>& checked, std::string* error);

 private:
  std::string path_;
  ComponentPtr calendar_;
  CCalendarText text_;
  int lock_fd_ = -1;
};

// Whether a VEVENT passes libical's restriction check and holds UID, DTSTAMP and DTSTART; *error
// says why not.
bool PassesRestrictions(icalcomponent* event, std::string* error);

// How ParseCalendarText treats what libical complains about.
enum class ParseCheck {
  // Any complaint is an error: for the text the driver itself writes.
  kStrict,
  // For calendars other programs wrote: a complaint costs the property (parameter, line) it is
  // about, with a line on stderr naming the component's UID and the property. It is an error only
  // where a VEVENT's DTSTART, DTEND, DURATION, RRULE, RDATE, EXDATE, EXRULE, RECURRENCE-ID or UID
  // cannot be read. An alarm's TRIGGER written as a date-time without VALUE=DATE-TIME is read as
  // that date-time.
  kTolerant,
  // As kTolerant, without the lines on stderr: for reading back the text the driver is about to
  // write, which keeps other programs' lines as they were (named when the file was read).
  kTolerantQuiet,
};

// Parses iCalendar text into one VCALENDAR; several VCALENDARs in the text are joined into the
// first (a VTIMEZONE whose TZID it holds already is left out; calendar properties it lacks are
// added, one it has with another value is named on stderr and left out). Empty properties that do
// not time an event ("DESCRIPTION:", "LOCATION:"), which libical drops with a complaint, are
// accepted and dropped in both checks. Answers null with *error set for text libical cannot parse,
// that is not made of VCALENDARs, or whose complaints the check does not accept.
ComponentPtr ParseCalendarText(const std::string& text, std::string* error, ParseCheck check);

}  // namespace ical_driver

#endif  // DBC_DRIVERS_ICAL_CALENDAR_FILE_H_
