#include "drivers/ical/calendar_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace ical_driver {
namespace {

constexpr char kProductId[] = "-//Date Book conduit//iCalendar host driver//EN";
constexpr int kLockWaitMs = 10000;
constexpr int kLockPollMs = 100;
// The start of the complaint that libical makes about a property without a value.
constexpr char kNoValue[] = "No value for ";
// What follows it in a complaint about a property that libical removed: the value as written.
constexpr char kRemoved[] = "Removing entire property:";
// Properties whose loss would change when or whether an event happens: an empty one is an error.
const char* const kTimingProperties[] = {"DTSTART", "DTEND",  "DURATION",      "RRULE", "RDATE",
                                         "EXDATE",  "EXRULE", "RECURRENCE-ID", "UID",   "TRIGGER"};

std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Names a component for an error text: its kind, and its SUMMARY and UID when it has them.
std::string Describe(icalcomponent* c) {
  std::string text = KindName(c);
  const char* summary = icalcomponent_get_summary(c);
  const char* uid = icalcomponent_get_uid(c);
  if (summary != nullptr && *summary != '\0') text += " \"" + QuotedText(summary) + "\"";
  if (uid != nullptr && *uid != '\0') text += " (UID " + QuotedText(uid) + ")";
  return text;
}

bool IsBenign(const char* message) {
  if (std::strncmp(message, kNoValue, std::strlen(kNoValue)) != 0) return false;
  const char* name = message + std::strlen(kNoValue);
  for (const char* timing : kTimingProperties) {
    const size_t n = std::strlen(timing);
    if (std::strncmp(name, timing, n) == 0 && name[n] == ' ') return false;
  }
  return true;
}

bool IsTiming(const std::string& name) {
  for (const char* timing : kTimingProperties) {
    if (name == timing) return true;
  }
  return false;
}

// The name of the property that a complaint of libical's is about, or "" when it names none.
std::string ComplaintProperty(const std::string& message) {
  static const struct {
    const char* before;
    const char* after;
  } kForms[] = {{" in ", " property"}, {kNoValue, " property"}, {"for property ", ":"}};
  for (const auto& form : kForms) {
    const size_t at = message.find(form.before);
    if (at == std::string::npos) continue;
    const size_t from = at + std::strlen(form.before);
    const size_t to = message.find(form.after, from);
    if (to == std::string::npos || to == from) continue;
    const std::string name = message.substr(from, to - from);
    if (name.find(' ') == std::string::npos) return name;
  }
  return "";
}

// The value that libical removed along with a property it could not read.
std::string RemovedValue(const std::string& message) {
  const size_t at = message.find(kRemoved);
  if (at == std::string::npos) return "";
  std::string value = message.substr(at + std::strlen(kRemoved));
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

// An alarm's TRIGGER written as a date-time without VALUE=DATE-TIME, as several calendar programs
// write it, is read as the date-time it is. Answers false when the value is not one.
bool RestoreTrigger(icalcomponent* alarm, const std::string& value) {
  if (value.empty()) return false;
  const icaltimetype time = icaltime_from_string(value.c_str());
  if (icaltime_is_null_time(time) || time.is_date || !icaltime_is_valid_time(time)) return false;
  icaltriggertype trigger = icaltriggertype_from_int(0);
  trigger.time = time;
  icalproperty* p = icalproperty_new_trigger(trigger);
  icalproperty_set_parameter(p, icalparameter_new_value(ICAL_VALUE_DATETIME));
  icalcomponent_add_property(alarm, p);
  return true;
}

// Settles libical's complaints (X-LIC-ERROR properties) in c and below; `owner` is the
// calendar's component that holds c (the VCALENDAR itself, or c). An empty property that does not
// time an event is dropped silently, as before. In a strict check every other complaint is an
// error, described in *error. Otherwise a complaint costs only the property (or parameter, or line)
// it is about, with a line on stderr, and is an error only where a VEVENT's own time or identity
// cannot be read: the event would reach the handheld at a wrong time or not be found again.
bool SettleComplaints(icalcomponent* c, icalcomponent* owner, bool strict, bool quiet,
                      std::string* error) {
  // Collected first: reading a component's UID or SUMMARY moves its property iterator. libical
  // puts a complaint about a parameter right after the property that kept going without it.
  std::vector<icalproperty*> settled;
  std::map<icalproperty*, std::string> after;
  icalproperty* previous = nullptr;  // named only when a complaint follows it
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
       p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
    if (icalproperty_isa(p) != ICAL_XLICERROR_PROPERTY) {
      previous = p;
      continue;
    }
    settled.push_back(p);
    const char* name = previous != nullptr ? icalproperty_get_property_name(previous) : nullptr;
    after[p] = name != nullptr ? name : "";
  }
  for (icalproperty* p : settled) {
    const char* raw = icalproperty_get_xlicerror(p);
    const std::string message = raw != nullptr ? raw : "";
    if (IsBenign(message.c_str())) continue;
    if (strict) {
      *error = "in " + Describe(c) + ": " + message;
      return false;
    }
    const std::string name = ComplaintProperty(message);
    const bool value_lost = message.find(kRemoved) != std::string::npos;
    if (value_lost && name == "TRIGGER" && icalcomponent_isa(c) == ICAL_VALARM_COMPONENT &&
        RestoreTrigger(c, RemovedValue(message))) {
      continue;
    }
    if (value_lost && c == owner && icalcomponent_isa(c) == ICAL_VEVENT_COMPONENT &&
        IsTiming(name)) {
      *error = "in " + Describe(c) + ", its " + name + " cannot be read: " + message;
      return false;
    }
    std::string lost;
    if (value_lost) {
      lost = "property " + name + " was dropped";
    } else if (message.find("parameter") != std::string::npos && !after[p].empty()) {
      lost = "a parameter of property " + after[p] + " was dropped";
    } else if (!name.empty()) {
      lost = "property " + name + " lost what libical could not read";
    } else {
      lost = "a line libical cannot read was dropped";
    }
    if (!quiet) {
      std::fprintf(stderr, "iCalendar host driver: in %s, %s: %s\n", Describe(owner).c_str(),
                   lost.c_str(), message.c_str());
    }
  }
  for (icalproperty* p : settled) {
    icalcomponent_remove_property(c, p);
    icalproperty_free(p);
  }
  for (icalcomponent* s = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); s;
       s = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
    icalcomponent* holder = icalcomponent_isa(c) == ICAL_VCALENDAR_COMPONENT ? s : owner;
    if (!SettleComplaints(s, holder, strict, quiet, error)) return false;
  }
  return true;
}

std::string TzidOf(icalcomponent* zone) {
  icalproperty* tzid = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
  const char* value = tzid != nullptr ? icalproperty_get_tzid(tzid) : nullptr;
  return value != nullptr ? value : "";
}

std::string PropertyName(icalproperty* p) {
  const char* name = icalproperty_get_property_name(p);
  return name != nullptr ? name : "";
}

std::string PropertyValue(icalproperty* p) {
  const char* value = icalproperty_get_value_as_string(p);
  return value != nullptr ? value : "";
}

// Gives the calendar `into` the calendar-level properties of `from` (a name, a description, a
// METHOD) whose name it lacks. One whose name it has with another value cannot be kept in one
// calendar: it is named on stderr.
void JoinProperties(icalcomponent* into, icalcomponent* from) {
  std::map<std::string, std::set<std::string>> held;
  for (icalproperty* p = icalcomponent_get_first_property(into, ICAL_ANY_PROPERTY); p;
       p = icalcomponent_get_next_property(into, ICAL_ANY_PROPERTY)) {
    held[PropertyName(p)].insert(PropertyValue(p));
  }
  std::vector<icalproperty*> added;
  for (icalproperty* p = icalcomponent_get_first_property(from, ICAL_ANY_PROPERTY); p;
       p = icalcomponent_get_next_property(from, ICAL_ANY_PROPERTY)) {
    const std::string name = PropertyName(p);
    auto found = held.find(name);
    if (found == held.end()) {
      added.push_back(p);
    } else if (found->second.count(PropertyValue(p)) == 0 &&
               icalproperty_isa(p) != ICAL_XLICERROR_PROPERTY) {
      std::fprintf(stderr,
                   "iCalendar host driver: the file's VCALENDARs are read as one, which keeps the "
                   "first one's %s; the other value was dropped: %s\n",
                   name.c_str(), PropertyValue(p).c_str());
    }
  }
  for (icalproperty* p : added) icalcomponent_add_property(into, icalproperty_new_clone(p));
}

// Several VCALENDARs in one file read as one calendar: the components of the later ones move into
// the first, except a VTIMEZONE whose TZID the calendar has already, and so do their properties
// that the first lacks. Answers null, with *error,
// when a part of the file is not a VCALENDAR.
icalcomponent* JoinCalendars(icalcomponent* root, std::string* error) {
  std::vector<icalcomponent*> calendars;
  for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); c;
       c = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT)) {
    if (icalcomponent_isa(c) != ICAL_VCALENDAR_COMPONENT) {
      *error = "it holds a " + KindName(c) + " outside a VCALENDAR";
      return nullptr;
    }
    calendars.push_back(c);
  }
  if (calendars.empty()) {
    *error = "it is not a VCALENDAR";
    return nullptr;
  }
  icalcomponent* first = calendars.front();
  icalcomponent_remove_component(root, first);
  std::set<std::string> zones;
  for (icalcomponent* z = icalcomponent_get_first_component(first, ICAL_VTIMEZONE_COMPONENT); z;
       z = icalcomponent_get_next_component(first, ICAL_VTIMEZONE_COMPONENT)) {
    zones.insert(TzidOf(z));
  }
  for (size_t i = 1; i < calendars.size(); ++i) {
    JoinProperties(first, calendars[i]);
    std::vector<icalcomponent*> parts;
    for (icalcomponent* c = icalcomponent_get_first_component(calendars[i], ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(calendars[i], ICAL_ANY_COMPONENT)) {
      parts.push_back(c);
    }
    for (icalcomponent* c : parts) {
      if (icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT && !zones.insert(TzidOf(c)).second) {
        continue;
      }
      icalcomponent_remove_component(calendars[i], c);
      icalcomponent_add_component(first, c);
    }
  }
  return first;
}

bool HasProperty(icalcomponent* c, icalproperty_kind kind) {
  return icalcomponent_get_first_property(c, kind) != nullptr;
}

// The kind of the first component in c (or below) that libical keeps in memory but leaves out of
// its own text (X- components, and those it does not know, such as VLOCATION), or "".
std::string UnwrittenComponent(icalcomponent* c) {
  std::vector<icalcomponent*> pending = {c};
  while (!pending.empty()) {
    icalcomponent* next = pending.back();
    pending.pop_back();
    const icalcomponent_kind kind = icalcomponent_isa(next);
    if (kind == ICAL_X_COMPONENT || kind == ICAL_NO_COMPONENT ||
        kind == ICAL_XLICINVALID_COMPONENT) {
      return KindName(next);
    }
    for (icalcomponent* s = icalcomponent_get_first_component(next, ICAL_ANY_COMPONENT); s;
         s = icalcomponent_get_next_component(next, ICAL_ANY_COMPONENT)) {
      pending.push_back(s);
    }
  }
  return "";
}

}  // namespace

ComponentPtr ParseCalendarText(const std::string& text, std::string* error, ParseCheck check) {
  if (text.find('\0') != std::string::npos) {
    *error = "it holds a zero byte";
    return nullptr;
  }
  if (NestingDepth(text, kMaxNesting) > kMaxNesting) {
    *error = "its components nest more than " + std::to_string(kMaxNesting) +
             " deep, more than the driver reads";
    return nullptr;
  }
  if (!CheckOffsetTexts(text, error)) return nullptr;
  ComponentPtr parsed(icalparser_parse_string(text.c_str()));
  if (parsed == nullptr) {
    *error = "libical found no calendar in it";
    return nullptr;
  }
  if (icalcomponent_isa(parsed.get()) == ICAL_XROOT_COMPONENT) {
    ComponentPtr root = std::move(parsed);
    parsed.reset(JoinCalendars(root.get(), error));
    if (parsed == nullptr) return nullptr;
  }
  if (icalcomponent_isa(parsed.get()) != ICAL_VCALENDAR_COMPONENT) {
    *error = "it is not a VCALENDAR";
    return nullptr;
  }
  if (!SettleComplaints(parsed.get(), parsed.get(), check == ParseCheck::kStrict,
                        check == ParseCheck::kTolerantQuiet, error) ||
      !CheckZoneRules(parsed.get(), error)) {
    return nullptr;
  }
  return parsed;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, bool* missing, std::string* error,
                   size_t max_bytes) {
  *missing = false;
  const int fd = OpenWithoutBlocking(path);
  if (fd < 0) {
    *missing = errno == ENOENT;
    *error = Errno("cannot open", path);
    return false;
  }
  struct stat info {};
  const bool ok = fstat(fd, &info) == 0 ? CheckFileKind(path, info, max_bytes, error) &&
                                              ReadBounded(fd, path, max_bytes, bytes, error)
                                        : (*error = Errno("cannot look at", path), false);
  close(fd);
  return ok;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error,
                         const BeforeRename& before_rename) {
  const std::string folder = FolderOf(path);
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    *error = Errno("cannot create a temporary file beside", path);
    return false;
  }
  struct stat old {};
  const mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  bool ok = WriteAll(fd, bytes);
  if (!ok) *error = Errno("cannot write", temp);
  if (ok && fchmod(fd, mode) != 0) {
    ok = false;
    *error = Errno("cannot set the mode of", temp);
  }
  if (ok && fsync(fd) != 0) {
    ok = false;
    *error = Errno("cannot flush", temp);
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    *error = Errno("cannot close", temp);
  }
  if (ok && before_rename && !before_rename(error)) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    *error = Errno("cannot rename the new file to", path);
  }
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // The rename is durable only once the folder's entry is on disk.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) {
    *error = Errno("cannot flush the folder", folder);
    if (dir >= 0) close(dir);
    return false;
  }
  close(dir);
  return true;
}

CCalendarFile::CCalendarFile(std::string path, size_t max_bytes)
    : path_(std::move(path)), target_(path_), max_bytes_(max_bytes) {}

namespace {

bool keep_until_exit = false;

// The calendars kept until the process ends; never freed, so that they stay reachable.
std::vector<ComponentPtr>& KeptUntilExit() {
  static auto* kept = new std::vector<ComponentPtr>;
  return *kept;
}

}  // namespace

void CCalendarFile::KeepCalendarsUntilExit() {
  keep_until_exit = true;
}

CCalendarFile::~CCalendarFile() {
  if (fd_ >= 0) close(fd_);  // releases the lock
  if (folder_fd_ >= 0) close(folder_fd_);
  if (!keep_until_exit) return;
  if (calendar_ != nullptr) KeptUntilExit().push_back(std::move(calendar_));
  text_.KeepUntilExit();
}

bool CCalendarFile::Lock(std::string* error) {
  struct stat link {};
  if (lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* real = realpath(path_.c_str(), nullptr);
    if (real == nullptr) {
      *error = Errno("the calendar is a symbolic link that leads nowhere:", path_);
      return false;
    }
    target_ = real;
    std::free(real);
  }
  for (int waited = 0;; waited += kLockPollMs) {
    if (fd_ < 0 && folder_fd_ < 0) {
      fd_ = OpenWithoutBlocking(target_);
      missing_ = fd_ < 0 && errno == ENOENT;
      if (fd_ < 0 && !missing_) {
        *error = Errno("cannot open the calendar", target_);
        return false;
      }
      struct stat info {};
      if (fd_ >= 0 && fstat(fd_, &info) != 0) {
        *error = Errno("cannot look at the calendar", target_);
        return false;
      }
      if (fd_ >= 0 && !CheckFileKind(target_, info, max_bytes_, error)) {
        *error = "the calendar " + *error;
        return false;
      }
      if (missing_) {
        // No calendar yet (install creates it): the runs meet at its folder.
        const std::string folder = FolderOf(target_);
        folder_fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder_fd_ < 0) {
          *error = Errno("cannot open the calendar's folder", folder);
          return false;
        }
      }
    }
    if (flock(fd_ >= 0 ? fd_ : folder_fd_, LOCK_EX | LOCK_NB) == 0) {
      // A run that held the lock may have replaced the calendar (or created it) meanwhile: the
      // lock counts only on the file the path names now.
      struct stat now {};
      struct stat held {};
      const bool exists = stat(target_.c_str(), &now) == 0;
      if (missing_ ? !exists && errno == ENOENT
                   : exists && fstat(fd_, &held) == 0 && SameFile(now, held)) {
        return true;
      }
      if (fd_ >= 0) close(fd_);
      if (folder_fd_ >= 0) close(folder_fd_);
      fd_ = folder_fd_ = -1;
      continue;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      *error = Errno("cannot lock the calendar", target_);
      return false;
    }
    if (waited >= kLockWaitMs) {
      *error = "the calendar " + target_ + " is in use by another run of the driver";
      return false;
    }
    const struct timespec pause = {0, kLockPollMs * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

CCalendarFile::LoadResult CCalendarFile::Load(std::string* error) {
  return Read(true, error);
}

CCalendarFile::LoadResult CCalendarFile::LoadWithoutLines(std::string* error) {
  return Read(false, error);
}

bool CCalendarFile::ReadLines(std::string* error) {
  if (lines_) return true;
  std::string why;
  ComponentPtr parsed = ParseCalendarText(unpaired_, &why, ParseCheck::kTolerantQuiet);
  if (parsed == nullptr) {
    *error = "the calendar " + path_ + " cannot be read again: " + why;
    return false;
  }
  if (keep_until_exit && calendar_ != nullptr) KeptUntilExit().push_back(std::move(calendar_));
  calendar_ = std::move(parsed);
  text_.Read(unpaired_, calendar_.get());
  lines_ = true;
  unpaired_.clear();
  return true;
}

CCalendarFile::LoadResult CCalendarFile::Read(bool lines, std::string* error) {
  if (missing_) {
    *error = "the calendar " + target_ + " does not exist";
    return LoadResult::kMissing;
  }
  std::string text;
  if (!ReadBounded(fd_, target_, max_bytes_, &text, error)) {
    *error = "the calendar " + *error;
    return LoadResult::kFailed;
  }
  if (fstat(fd_, &read_) != 0) {
    *error = Errno("cannot look at the calendar", target_);
    return LoadResult::kFailed;
  }
  std::string why;
  if (lines ? !LoadText(text, &why) : !LoadUnpaired(text, &why)) {
    *error = "the calendar " + path_ + " cannot be read: " + why;
    return LoadResult::kFailed;
  }
  return LoadResult::kLoaded;
}

bool CCalendarFile::LoadUnpaired(const std::string& text, std::string* error) {
  ComponentPtr parsed = ParseCalendarText(text, error, ParseCheck::kTolerant);
  if (parsed == nullptr) return false;
  calendar_ = std::move(parsed);
  unpaired_ = text;
  lines_ = false;
  return true;
}

bool CCalendarFile::StillAsRead(std::string* error) const {
  struct stat now {};
  const bool exists = stat(target_.c_str(), &now) == 0;
  const bool same = missing_ ? !exists
                             : exists && SameFile(now, read_) && now.st_size == read_.st_size &&
                                   now.st_mtim.tv_sec == read_.st_mtim.tv_sec &&
                                   now.st_mtim.tv_nsec == read_.st_mtim.tv_nsec;
  if (!same) {
    *error = "the calendar " + target_ +
             " was saved by another program while the driver worked on it; nothing was written";
  }
  return same;
}

bool CCalendarFile::LoadText(const std::string& text, std::string* error) {
  ComponentPtr parsed = ParseCalendarText(text, error, ParseCheck::kTolerant);
  if (parsed == nullptr) return false;
  calendar_ = std::move(parsed);
  text_.Read(text, calendar_.get());
  lines_ = true;
  unpaired_.clear();
  return true;
}

void CCalendarFile::CreateEmpty() {
  calendar_.reset(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_property(calendar_.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar_.get(), icalproperty_new_prodid(kProductId));
  text_.Read("", calendar_.get());
  lines_ = true;
  unpaired_.clear();
}

namespace {

bool HasIdentity(icalcomponent* event) {
  return HasProperty(event, ICAL_UID_PROPERTY) && HasProperty(event, ICAL_DTSTAMP_PROPERTY) &&
         HasProperty(event, ICAL_DTSTART_PROPERTY);
}

// libical checks restrictions only on a whole VCALENDAR: the events are checked as copies in one
// of the driver's own (VERSION and PRODID, no METHOD), where the calendar's own check is made
// once, not once per event (it costs as much as an event's). Answers whether all of them pass.
bool AllPassRestrictions(const std::vector<icalcomponent*>& events, std::string* error) {
  ComponentPtr check(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_property(check.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(check.get(), icalproperty_new_prodid(kProductId));
  for (icalcomponent* event : events) {
    if (!HasIdentity(event)) {
      *error = Describe(event) + " lacks UID, DTSTAMP or DTSTART";
      return false;
    }
    icalcomponent_add_component(check.get(), icalcomponent_new_clone(event));
  }
  // The check marks what fails with complaints, which name the event and the rule.
  const bool passed = icalrestriction_check(check.get()) != 0;
  if (!SettleComplaints(check.get(), check.get(), true, false, error)) return false;
  if (!passed) {
    *error = "libical's restriction check fails " +
             (events.size() == 1 ? Describe(events.front()) : std::string("one of them"));
  }
  return passed;
}

}  // namespace

bool PassesRestrictions(icalcomponent* event, std::string* error) {
  return AllPassRestrictions({event}, error);
}

bool CCalendarFile::Save(const std::vector<icalcomponent*>& checked, std::string* error) {
  if (!lines_) {
    *error = "the calendar " + path_ + " was read without its lines, which a write keeps; " +
             "nothing was written";
    return false;
  }
  std::string failed;
  if (!checked.empty() && !AllPassRestrictions(checked, &failed)) {
    // Checked all at once; when that fails, each alone, to name the first that fails.
    for (icalcomponent* c : checked) {
      std::string why;
      if (!PassesRestrictions(c, &why)) {
        *error = "libical rejects an event the driver wrote, " + why;
        return false;
      }
    }
  }
  // Only what the kept lines alone do not vouch for is read back: the calendar's own lines and
  // the blocks of the components this run changed or created (and of those whose lines are not
  // libical's text of them). A block that is libical's text of its component reads back as it.
  CCalendarText::CWritten written = text_.WriteChecked(calendar_.get());
  std::string text = std::move(written.text);
  std::string why;
  ComponentPtr back = ParseCalendarText(written.checked, &why, ParseCheck::kTolerantQuiet);
  const bool unpaired = !text_.KeepsLines() && !text_.Original().empty();
  if (unpaired || back == nullptr || !SameCalendar(back.get(), calendar_.get(), written.exact)) {
    // The file's lines could not be paired with the calendar (two VCALENDARs, END lines that do
    // not match their BEGIN), or the kept bytes do not read back as it: the whole calendar is
    // written as libical writes it.
    const std::string unwritten = UnwrittenComponent(calendar_.get());
    if (!unwritten.empty()) {
      *error = "the calendar " + path_ + " holds components of other programs (" + unwritten +
               ") that libical does not write, and its lines cannot be kept as they are" +
               (why.empty() ? "" : ": " + why) + "; nothing was written, so that they are not lost";
      return false;
    }
    // libical drops a control character of a text when it reads it: kept lines keep it, but
    // libical's form would lose it.
    const std::string& original = text_.Original();
    const auto control = std::find_if(original.begin(), original.end(), [](char c) {
      const unsigned char byte = static_cast<unsigned char>(c);
      return (byte < 0x20 && c != '\r' && c != '\n' && c != '\t') || byte == 0x7F;
    });
    if (control != original.end()) {
      *error = "the calendar " + path_ + " holds a control character (" +
               EscapedBytes(std::string_view(&*control, 1)) + ", byte " +
               std::to_string(control - original.begin() + 1) +
               ") that libical's form leaves out, and its lines cannot be kept as they are" +
               (why.empty() ? "" : ": " + why) + "; nothing was written, so that it is not lost";
      return false;
    }
    std::fprintf(stderr,
                 "the calendar %s is written in libical's form, not with its own lines%s%s\n",
                 path_.c_str(), why.empty() ? "" : ": ", why.c_str());
    text = text_.WritePlain(calendar_.get());
    why.clear();
    back = ParseCalendarText(text, &why, ParseCheck::kStrict);
    if (back == nullptr) {
      *error = "the calendar the driver would write does not parse back: " + why;
      return false;
    }
  }
  if (text == text_.Original()) return true;
  replaced_ = false;
  return WriteFileAtomically(target_, text, error, [this](std::string* changed) {
    if (before_replace_) before_replace_();
    replaced_ = !StillAsRead(changed);
    return !replaced_;
  });
}

}  // namespace ical_driver
