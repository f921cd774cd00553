// hotsync sync --dry-run through the real programs: the preview changes no file of the home (the
// device image, the settings, the data folder, the log and the host calendar, bytes and
// modification times), leaves no temporary folder behind, and lists what the real sync run right
// after it then does on each side.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/ical_home.h"
#include "tests/support/test_files.h"
#include "tests/support/text_lines.h"

namespace {

namespace fs = std::filesystem;
using test_support::Lines;
using test_support::LocalDay;
using test_support::ReadFile;

// The value of "key":"..." or "key":N in a JSON line of our programs ("" when absent). The
// tests' texts hold no quotes or escapes.
std::string Field(const std::string& line, const std::string& key) {
  const std::string mark = "\"" + key + "\":";
  size_t at = line.find(mark);
  if (at == std::string::npos) return "";
  at += mark.size();
  if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
  return line.substr(at, line.find_first_of(",}", at) - at);
}

// Each file under a folder with its bytes and modification time.
struct CFile {
  std::string bytes;
  fs::file_time_type time;
  bool operator==(const CFile& o) const { return bytes == o.bytes && time == o.time; }
};
std::map<std::string, CFile> Files(const std::string& root) {
  std::map<std::string, CFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files[entry.path().string()] = {ReadFile(entry.path().string()), entry.last_write_time()};
  }
  return files;
}

// A change as (side, kind, key, description): key is the record ID on the handheld; on the host,
// entries are named by description alone, since an added entry gets its number when written.
using Change = std::tuple<std::string, std::string, std::string, std::string>;

// The calendar's events: UID to SUMMARY and start.
std::map<std::string, std::string> Events(const std::string& calendar) {
  std::map<std::string, std::string> events;
  std::string uid, shown;
  for (const std::string& line : Lines(calendar)) {
    std::string text = line.substr(0, line.find('\r'));
    if (text == "BEGIN:VEVENT") uid.clear(), shown.clear();
    if (text.rfind("UID:", 0) == 0) uid = text.substr(4);
    if (text.rfind("SUMMARY:", 0) == 0) shown = text.substr(8) + shown;
    if (text.rfind("DTSTART", 0) == 0) shown += "|" + text;
    if (text == "END:VEVENT") events[uid] = shown;
  }
  return events;
}

// The handheld's records: ID to what a person sees of them.
std::map<std::string, std::string> Records(const std::string& list_json) {
  std::map<std::string, std::string> records;
  for (const std::string& line : Lines(list_json)) {
    if (Field(line, "deleted") == "true") continue;
    records[Field(line, "id")] = Field(line, "description") + "|" + Field(line, "date") + "|" +
                                 Field(line, "start") + "|" + Field(line, "end");
  }
  return records;
}

std::string Description(const std::string& shown) {
  return shown.substr(0, shown.find('|'));
}

class SyncPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The programs inherit TMPDIR: the preview's temporary home goes where the test can see it.
    temp_ = home_.scratch().Path("tmp");
    fs::create_directories(temp_);
    setenv("TMPDIR", temp_.c_str(), 1);
    home_.Create();
  }

  // Runs the preview and checks that it changed nothing: every file of the home (the calendar is
  // in it) keeps its bytes and time. The sync lock's note names the process that last held it,
  // which the preview does too; that file alone may change.
  std::vector<std::string> Preview(int expected_status = 0) {
    std::map<std::string, CFile> before = Files(home_.home());
    test_support::ProgramResult r = home_.Run("hotsync", "sync --dry-run --json");
    EXPECT_EQ(expected_status, r.status) << r.out << home_.Errors();
    std::map<std::string, CFile> after = Files(home_.home());
    const std::string lock = home_.home() + "/sync.lock";
    before.erase(lock);
    after.erase(lock);
    EXPECT_EQ(before.size(), after.size());
    for (const auto& kv : before) {
      auto now = after.find(kv.first);
      EXPECT_TRUE(now != after.end() && now->second == kv.second) << kv.first << " changed";
    }
    EXPECT_TRUE(fs::is_empty(temp_)) << "the temporary home was left in " << temp_;
    return Lines(r.out);
  }

  // The preview's lists, then the real sync: what it did on each side must be what the preview
  // listed, and the conflicts of its log those the preview reported.
  void PreviewMatchesTheSync() {
    const std::vector<std::string> preview = Preview();
    std::set<Change> listed;
    std::vector<std::string> conflicts;
    std::string summary;
    for (const std::string& line : preview) {
      if (!Field(line, "conflict").empty()) conflicts.push_back(line);
      if (!Field(line, "summary").empty()) summary = Field(line, "summary");
      if (Field(line, "side").empty()) continue;
      const bool handheld = Field(line, "side") == "handheld";
      listed.insert({Field(line, "side"), Field(line, "change"), handheld ? Field(line, "id") : "",
                     Field(line, "description")});
    }

    const auto records_before = Records(home_.Records());
    const auto events_before = Events(home_.Calendar());
    test_support::ProgramResult log = home_.Run("hotsync", "sync");
    ASSERT_EQ(0, log.status) << log.out << home_.Errors();
    const auto records_after = Records(home_.Records());
    const auto events_after = Events(home_.Calendar());

    std::set<Change> done;
    auto compare = [&](const std::string& side, const std::map<std::string, std::string>& was,
                       const std::map<std::string, std::string>& now) {
      const bool handheld = side == "handheld";
      for (const auto& kv : now) {
        auto old = was.find(kv.first);
        if (old == was.end()) {
          done.insert({side, "added", handheld ? kv.first : "", Description(kv.second)});
        } else if (old->second != kv.second) {
          done.insert({side, "changed", handheld ? kv.first : "", Description(kv.second)});
        }
      }
      for (const auto& kv : was) {
        if (now.count(kv.first) == 0)
          done.insert({side, "deleted", handheld ? kv.first : "", Description(kv.second)});
      }
    };
    compare("handheld", records_before, records_after);
    compare("host", events_before, events_after);
    EXPECT_EQ(done, listed) << ::testing::PrintToString(preview);

    // The log lines "<activity>  <text>" that head a conflict, and the closing summary line.
    std::vector<std::string> reported;
    for (const std::string& line : Lines(log.out)) {
      if (line.find("modified on both") != std::string::npos ||
          line.find("deleted on the other") != std::string::npos) {
        reported.push_back(line);
      }
    }
    ASSERT_EQ(reported.size(), conflicts.size()) << log.out;
    for (size_t i = 0; i < reported.size(); ++i) {
      const std::string heading = Field(conflicts[i], "conflict");
      ASSERT_GE(reported[i].size(), heading.size());
      EXPECT_EQ(heading, reported[i].substr(reported[i].size() - heading.size()));
    }
    EXPECT_EQ(Lines(log.out).back(), summary) << log.out;
    last_preview_ = preview;
  }

  std::string Event(const std::string& uid, int day, const std::string& time,
                    const std::string& summary) {
    const std::string date = LocalDay(day, false);
    return "BEGIN:VEVENT\nUID:" + uid + "\nDTSTAMP:20240101T000000Z\nDTSTART:" + date + "T" + time +
           "\nDTEND:" + date + "T" + time.substr(0, 2) + "5900\nSUMMARY:" + summary +
           "\nEND:VEVENT\n";
  }
  void Handheld(const std::string& args) { home_.Handheld(args); }

  test_support::CIcalHome home_{"preview"};
  std::string temp_;
  std::vector<std::string> last_preview_;
};

// A first sync with events on both sides, a sync after changes on both sides, and a conflict: at
// each step the preview changes nothing and lists what the sync then does.
TEST_F(SyncPreviewTest, ListsWhatTheSyncThenDoesAndChangesNothing) {
  home_.AddToCalendar(Event("lunch@test", 1, "120000", "Host lunch") +
                      Event("review@test", 2, "140000", "Design review") +
                      Event("gym@test", 3, "070000", "Gym"));
  Handheld("add --date " + LocalDay(1, true) + " --start 09:00 --end 09:30 --description Dentist");
  Handheld("add --date " + LocalDay(2, true) + " --description Holiday");
  Handheld("add --date " + LocalDay(4, true) + " --start 18:00 --end 19:00 --description Choir");
  SCOPED_TRACE("first sync");
  PreviewMatchesTheSync();
  ASSERT_FALSE(HasFailure());

  // Each side adds, changes and deletes.
  home_.EditCalendar("SUMMARY:Design review", "SUMMARY:Design review (moved)");
  home_.RemoveEvent("Gym");
  home_.AddToCalendar(Event("call@test", 5, "100000", "Phone call"));
  Handheld("edit " + home_.IdOf("Dentist") + " --description Dentist-late");
  Handheld("delete " + home_.IdOf("Choir"));
  Handheld("add --date " + LocalDay(6, true) + " --description Birthday");
  SCOPED_TRACE("changes on both sides");
  PreviewMatchesTheSync();
  ASSERT_FALSE(HasFailure());

  // Both change one event differently; the handheld changes one the host deletes.
  home_.EditCalendar("SUMMARY:Host lunch", "SUMMARY:Lunch (host)");
  Handheld("edit " + home_.IdOf("Host lunch") + " --description Lunch-handheld");
  home_.RemoveEvent("Phone call");
  Handheld("edit " + home_.IdOf("Phone call") + " --description Phone-call-kept");
  SCOPED_TRACE("conflicts");
  PreviewMatchesTheSync();
  // The conflict of two changes names both versions.
  std::vector<std::string> conflicts;
  for (const std::string& line : last_preview_) {
    if (!Field(line, "conflict").empty()) conflicts.push_back(line);
  }
  ASSERT_EQ(2u, conflicts.size()) << ::testing::PrintToString(last_preview_);
  const std::string& both = conflicts[0];
  ASSERT_NE(std::string::npos, both.find("modified on both")) << both;
  ASSERT_NE(std::string::npos, both.find("\"host\":")) << ::testing::PrintToString(last_preview_);
  EXPECT_EQ("Lunch-handheld", Field(both.substr(both.find("\"handheld\":")), "description"));
  EXPECT_EQ("Lunch (host)", Field(both.substr(both.find("\"host\":")), "description"));

  // With nothing left to do, the preview lists nothing.
  const std::vector<std::string> idle = Preview();
  ASSERT_EQ(1u, idle.size()) << ::testing::PrintToString(idle);
  EXPECT_EQ("handheld: 0 added, 0 changed, 0 deleted; host: 0 added, 0 changed, 0 deleted",
            Field(idle[0], "summary"));
}

// A driver whose host cannot be copied: the preview is refused, naming the driver, before any
// driver runs, and nothing changes.
TEST_F(SyncPreviewTest, RefusesADriverWhoseHostItCannotCopy) {
  const std::string driver = home_.bin() + "/script_driver";
  ASSERT_EQ(0, home_.Run("hotsync", "settings set DriverPath " + driver).status);
  Handheld("add --date " + LocalDay(1, true) + " --description Dentist");
  Preview(2);
  EXPECT_NE(std::string::npos, home_.Errors().find(driver + " is not the iCalendar driver"))
      << home_.Errors();
}

// A sync that would fail: the preview says so with the rehearsal's log, which names the home's
// calendar rather than its copy, and changes nothing.
TEST_F(SyncPreviewTest, ASyncThatWouldFailIsShownWithItsLog) {
  Handheld("add --date " + LocalDay(1, true) + " --description Dentist");
  test_support::WriteFile(home_.calendar_path(), "not a calendar\r\n");
  const std::vector<std::string> preview = Preview(1);
  bool names_the_calendar = false;
  for (const std::string& line : preview) {
    names_the_calendar |=
        Field(line, "text").find(home_.calendar_path() + " cannot be read") != std::string::npos;
  }
  EXPECT_TRUE(names_the_calendar) << ::testing::PrintToString(preview);
  ASSERT_FALSE(preview.empty());
  EXPECT_EQ("true", Field(preview.back(), "failed"));
  EXPECT_EQ("null", Field(preview.back(), "host"));
}

}  // namespace
