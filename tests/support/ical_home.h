// A person's home for tests through the real programs: hotsync, the conduit, the handheld program
// and the iCalendar driver on one home, in a time zone and at a time of day the test chooses.
//
// The zone reaches hotsync and handheld as TZ; the driver gets only what the conduit gives it.
// The clock is libfaketime (Debian's libfaketime): hotsync and handheld run under it, and the
// driver through a wrapper script in the home that starts it under the same fake time, because
// the conduit gives the driver no environment of the test's.
#ifndef DBC_TESTS_SUPPORT_ICAL_HOME_H_
#define DBC_TESTS_SUPPORT_ICAL_HOME_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/local_day.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"
#include "tests/support/text_lines.h"

namespace test_support {

// Where Debian's libfaketime installs its library.
constexpr char kFakeTimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// How often `what` stands in `text`.
inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class CIcalHome {
 public:
  explicit CIcalHome(const std::string& prefix = "icalhome") : scratch_(prefix) {
    home_ = scratch_.Path("home");
    const char* bin = getenv("DBC_BIN_DIR");
    bin_ = bin != nullptr ? bin : ".";
  }

  // Makes the home (hotsync info) and finds its calendar. Call after SetZone and SetClock.
  void Create() {
    ProgramResult r = Run("hotsync", "info");
    ASSERT_EQ(0, r.status) << r.out << Errors();
    calendar_ = home_ + "/hll/" + Run("hotsync", "settings get HLLName").out;
    while (!calendar_.empty() && calendar_.back() == '\n') calendar_.pop_back();
  }

  // The zone of every later run ("" for the machine's).
  void SetZone(const std::string& zone) { zone_ = zone; }

  // The local wall time ("YYYY-MM-DD HH:MM:SS", in the zone) at which the later runs start; the
  // driver gets it through a wrapper script. Call after Create.
  void SetClock(const std::string& local_time) {
    clock_ = local_time;
    const std::string wrapper = home_ + "/fake_time_driver.sh";
    WriteFile(wrapper, "#!/bin/sh\nexport LD_PRELOAD='" + std::string(kFakeTimeLibrary) +
                           "' FAKETIME='@" + clock_ + "' " + SanitizerOptions() + "\nexec '" +
                           bin_ + "/ical_driver' \"$@\"\n");
    chmod(wrapper.c_str(), 0700);
    if (wrapper_set_) return;
    ProgramResult r = Run("hotsync", "settings set DriverPath " + wrapper);
    ASSERT_EQ(0, r.status) << r.out << Errors();
    wrapper_set_ = true;
  }

  ProgramResult Run(const std::string& program, const std::string& args) {
    const std::string user = program == "hotsync" ? " --user tester " : " ";
    std::string env = "env -u TZ -u HOTSYNC_HOME -u HOTSYNC_DIALOG_SCRIPT -u FAKETIME";
    if (!zone_.empty()) env += " TZ=" + zone_;
    if (!clock_.empty()) {
      env += " LD_PRELOAD=" + std::string(kFakeTimeLibrary) + " FAKETIME='@" + clock_ + "' " +
             SanitizerOptions();
    }
    return RunShellCommand(env + " " + bin_ + "/" + program + " --home " + home_ + user + args +
                           " 2>>" + scratch_.Path("stderr.txt"));
  }

  // A HotSync that must succeed; answers its log.
  std::string Sync() {
    ProgramResult r = Run("hotsync", "sync");
    EXPECT_EQ(0, r.status) << r.out << Errors();
    return r.out;
  }
  // A handheld command that must succeed; answers what it printed.
  std::string Handheld(const std::string& args) {
    ProgramResult r = Run("handheld", args);
    EXPECT_EQ(0, r.status) << "handheld " << args << "\n" << r.out << Errors();
    return r.out;
  }
  std::string Records() { return Run("handheld", "list --json").out; }
  std::string Calendar() const { return ReadFile(calendar_); }
  std::string Errors() const { return ReadFile(scratch_.Path("stderr.txt")); }
  const std::string& calendar_path() const { return calendar_; }
  const std::string& home() const { return home_; }
  const std::string& bin() const { return bin_; }
  CScratchFolder& scratch() { return scratch_; }

  // The JSON lines of the handheld records whose description is exactly `description`.
  std::vector<std::string> RecordsNamed(const std::string& description) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(Records())) {
      if (line.find("\"description\":\"" + description + "\"") != std::string::npos) {
        found.push_back(line);
      }
    }
    return found;
  }
  // The ID of the handheld record whose description is exactly `description`; "" when none.
  std::string IdOf(const std::string& description) {
    for (const std::string& line : RecordsNamed(description)) {
      const size_t at = line.find("\"id\":") + 5;
      return line.substr(at, line.find(',', at) - at);
    }
    return "";
  }
  // Adds VEVENTs (and other components) to the calendar, as a calendar program would.
  void AddToCalendar(const std::string& components) {
    std::string text = Calendar();
    text.insert(text.rfind("END:VCALENDAR"), CrLf(components));
    WriteFile(calendar_, text);
  }
  // Removes the first VEVENT whose SUMMARY is exactly `summary`, as a calendar program would.
  void RemoveEvent(const std::string& summary) {
    std::string text = Calendar();
    const size_t at = text.find("SUMMARY:" + summary + "\r\n");
    ASSERT_NE(std::string::npos, at) << summary;
    const size_t begin = text.rfind("BEGIN:VEVENT\r\n", at);
    const size_t end = text.find("END:VEVENT\r\n", at) + 12;
    text.erase(begin, end - begin);
    WriteFile(calendar_, text);
  }
  // Replaces `from` by `to` in the calendar, as a calendar program would.
  void EditCalendar(const std::string& from, const std::string& to) {
    std::string text = Calendar();
    const size_t at = text.find(from);
    ASSERT_NE(std::string::npos, at) << from;
    text.replace(at, from.size(), to);
    WriteFile(calendar_, text);
  }

  // The local day `days` after the clock's (or, without a clock, the machine's) today, as
  // YYYYMMDD or, with dashes, YYYY-MM-DD.
  std::string Day(int days, bool dashes) const {
    return clock_.empty() ? LocalDay(days, dashes) : DayAfter(clock_, days, dashes);
  }

 private:
  // A sanitizer runtime must not insist on loading first when libfaketime is preloaded.
  static std::string SanitizerOptions() {
    const char* asan = getenv("ASAN_OPTIONS");
    return "FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS='" +
           (asan != nullptr ? std::string(asan) + ":" : std::string()) +
           "verify_asan_link_order=0'";
  }

  CScratchFolder scratch_;
  std::string home_;
  std::string bin_;
  std::string calendar_;
  std::string zone_;
  std::string clock_;
  bool wrapper_set_ = false;  // whether DriverPath names the wrapper
};

}  // namespace test_support

#endif  // DBC_TESTS_SUPPORT_ICAL_HOME_H_
