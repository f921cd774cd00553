// The host calendar file: locked, read and checked with libical, and written back atomically.
#ifndef DBC_DRIVERS_ICAL_CALENDAR_FILE_H_
#define DBC_DRIVERS_ICAL_CALENDAR_FILE_H_

#include <libical/ical.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/ical/calendar_bounds.h"
#include "drivers/ical/calendar_text.h"

namespace ical_driver {

struct CComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, CComponentFree>;

// Called by WriteFileAtomically once the new bytes are on disk, just before the rename: answers
// false (with *error) to leave path as it was.
using BeforeRename = std::function<bool(std::string* error)>;

// Writes bytes to path atomically: a temporary file in the same folder, fsync, rename over path,
// fsync of the folder. A failure (or a `before_rename` that answers false) leaves path as it was
// and removes the temporary file. A new file gets mode 0644, an existing one keeps its mode.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error,
                         const BeforeRename& before_rename = nullptr);

// Reads a whole regular file of at most max_bytes, without blocking on a FIFO or a device: a
// file of another kind or a larger one is refused with *error naming the limit. Answers false with
// *error set when it cannot read; *missing tells whether the reason is that the file does not
// exist.
bool ReadWholeFile(const std::string& path, std::string* bytes, bool* missing, std::string* error,
                   size_t max_bytes = kDefaultMaxCalendarMegabytes << 20);

class CCalendarFile {
 public:
  // `path` is the calendar as the settings name it. A symbolic link is followed once, when the
  // calendar is locked: the driver reads and writes the link's target, in the target's folder, so
  // that the link stays a link. A calendar above max_bytes is refused.
  CCalendarFile(std::string path, size_t max_bytes);
  ~CCalendarFile();
  CCalendarFile(const CCalendarFile&) = delete;
  CCalendarFile& operator=(const CCalendarFile&) = delete;

  const std::string& Path() const { return path_; }

  // Opens the calendar and takes the lock that keeps two runs of the driver off it at once, held
  // until this object goes: flock on the opened calendar itself (or, when there is no calendar
  // yet, on its folder), so that the driver creates no file of its own and a read-only folder
  // still allows an extract. The calendar is opened without blocking and must be a regular file
  // of at most max_bytes: a FIFO, a device or a larger file is refused at once. Waits up to ten
  // seconds for another run, then answers false with *error set.
  bool Lock(std::string* error);

  enum class LoadResult { kLoaded, kMissing, kFailed };
  // Reads the locked calendar and parses it as ParseCalendarText does with kTolerant. kFailed
  // (with *error) for a file that cannot be read or parsed that way: such a calendar is never
  // taken for an empty one.
  LoadResult Load(std::string* error);
  // As Load, without pairing the file's lines with the calendar (a third of a run's memory): for
  // a command that writes the calendar only now and then. Before such a write, ReadLines.
  LoadResult LoadWithoutLines(std::string* error);
  // Whether the file's lines are paired with the calendar, as Save needs.
  bool HasLines() const { return lines_; }
  // Parses the bytes Load read once more, now with their lines: the calendar in memory is then
  // the file's again, and whatever the run changed in the one before is gone, to be done again.
  // libical's complaints are not repeated on stderr. Answers false with *error when the bytes no
  // longer parse (they always should).
  bool ReadLines(std::string* error);

  // Makes the calendar a new, empty VCALENDAR (VERSION, PRODID).
  void CreateEmpty();
  // Makes the calendar the one `text` holds, as if the file held it; answers false with *error
  // (the calendar unchanged) when ParseCalendarText refuses the text.
  bool LoadText(const std::string& text, std::string* error);

  icalcomponent* Calendar() const { return calendar_.get(); }
  // The calendar's text as read, for CCalendarText::Adopt.
  CCalendarText* Text() { return &text_; }

  // Checks the calendar with libical and writes it atomically; the file's lines must have been
  // read (HasLines), or nothing is written and Save fails. What the run did not change keeps
  // the bytes it was read with (CCalendarText); the text must parse back without any complaint
  // into the calendar in memory, or libical's own text of it is written instead. A component
  // whose kept lines are libical's own text of it is not read back: the calendar's own lines and
  // every other block are. Each of the
  // checked events (those this run created, and those it changed that passed before) must pass
  // PassesRestrictions. A text equal to the file's is not written, so that the file and its
  // modification time stay as they were. Answers false with *error set, leaving the file as it
  // was, when a check or the write fails. Just before the new file replaces the calendar, the
  // calendar must still be the file that Load read (the same file, size and modification time):
  // when another program saved it meanwhile, nothing is written and Replaced() answers true, so
  // that the command can read it again and start over.
  bool Save(const std::vector<icalcomponent*>& checked, std::string* error);
  bool Replaced() const { return replaced_; }

  // Called in Save just before the calendar's identity is checked; tests play another program's
  // save there.
  void SetBeforeReplace(std::function<void()> hook) { before_replace_ = std::move(hook); }

  // For a program that ends once its command is done: from now on, a calendar that an object of
  // this class read is not freed when the object goes but kept, reachable, until the process
  // ends and the system takes the memory back at once. Freeing the tree of a calendar of ten
  // thousand events block by block is a fifth of an extract's time.
  static void KeepCalendarsUntilExit();

 private:
  bool StillAsRead(std::string* error) const;
  LoadResult Read(bool lines, std::string* error);
  bool LoadUnpaired(const std::string& text, std::string* error);

  std::string path_;
  std::string target_;  // path_, or the target of the symbolic link it is
  size_t max_bytes_;
  ComponentPtr calendar_;
  CCalendarText text_;
  bool lines_ = false;    // text_ is paired with calendar_
  std::string unpaired_;  // the bytes read, while they are not
  int fd_ = -1;           // the opened calendar, locked
  int folder_fd_ = -1;    // the calendar's folder, locked while there is no calendar
  bool missing_ = false;
  struct stat read_ {};  // the calendar as Load read it
  bool replaced_ = false;
  std::function<void()> before_replace_;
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

// Parses iCalendar text into one VCALENDAR: text whose components nest deeper than kMaxNesting,
// or whose time zones have an offset beyond 18 hours or a rule that changes the offset more than
// a few thousand times, is refused before libical expands it; several VCALENDARs in the text are
// joined into the first (a VTIMEZONE whose TZID it holds already is left out; calendar properties
// it lacks are added, one it has with another value is named on stderr and left out). Empty
// properties that do not time an event ("DESCRIPTION:", "LOCATION:"), which libical drops with a
// complaint, are accepted and dropped in both checks. Answers null with *error set for text libical
// cannot parse, that is not made of VCALENDARs, or whose complaints the check does not accept.
ComponentPtr ParseCalendarText(const std::string& text, std::string* error, ParseCheck check);

}  // namespace ical_driver

#endif  // DBC_DRIVERS_ICAL_CALENDAR_FILE_H_
