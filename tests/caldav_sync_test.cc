// A calendar on a CalDAV server and the emulated handheld kept in step: the real hotsync program,
// the conduit, the handheld program and the CalDAV host driver, against Radicale and Xandikos
// started by each test. Other clients' changes are plain HTTP PUTs and DELETEs of the kind other
// calendar programs make.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/caldav_server.h"
#include "tests/support/local_day.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"
#include "tests/support/text_lines.h"

namespace {

using test_support::CCalendarServer;
using test_support::DavServer;
using test_support::LocalDay;
using test_support::ProgramResult;
using test_support::ReadFile;
using test_support::WriteFile;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string Calendar(const std::string& components) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other client//EN\r\n" + components +
         "END:VCALENDAR\r\n";
}

std::string Event(const std::string& uid, const std::string& day, const std::string& time,
                  const std::string& summary, const std::string& more = "") {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" + day + "T" +
         time + "00Z\r\nDTEND:" + day + "T" + time.substr(0, 2) + "5900Z\r\nSUMMARY:" + summary +
         "\r\n" + more + "END:VEVENT\r\n";
}

// The test CA and certificates, made once for the whole program.
const test_support::CTestCertificates& Certificates() {
  static test_support::CScratchFolder folder("cdvca");
  static test_support::CTestCertificates certificates;
  static bool made = false;
  if (!made) {
    certificates.Make(folder.Root());
    made = true;
  }
  return certificates;
}

class CaldavSyncTest : public ::testing::TestWithParam<DavServer> {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    for (const char* program : {"/usr/bin/radicale", "/usr/bin/xandikos", "/usr/bin/curl"}) {
      ASSERT_EQ(0, access(program, X_OK)) << program << " is missing (scripts/deps.sh)";
    }
    const char* bin = getenv("DBC_BIN_DIR");
    bin_ = bin != nullptr ? bin : ".";
    home_ = scratch_.Path("home");
    password_file_ = scratch_.Path("password");
    WriteFile(password_file_, std::string(CCalendarServer::kPassword) + "\n");
    chmod(password_file_.c_str(), 0600);
  }

  void StartServer(const CCalendarServer::Options& options = {}) {
    server_.Start(options, &Certificates());
  }

  ProgramResult Run(const std::string& program, const std::string& args) {
    const std::string user = program == "hotsync" ? " --user tester " : " ";
    return test_support::RunShellCommand("env -u HOTSYNC_HOME -u HOTSYNC_DIALOG_SCRIPT TZ=UTC " +
                                         bin_ + "/" + program + " --home " + home_ + user + args +
                                         " 2>>" + scratch_.Path("stderr.txt"));
  }

  // hotsync setup caldav on the home (made when new) for `url`.
  ProgramResult Setup(const std::string& url, const std::string& extra = "") {
    EXPECT_EQ(0, Run("hotsync", "info").status) << Errors();
    config_ = home_ + "/hll/caldav.conf";
    return Run("hotsync", "setup caldav " + url + " --login alice --password-file " +
                              password_file_ + " " + extra);
  }
  // A new home whose host calendar is the server's collection.
  void SetUpHome(const std::string& extra = "") {
    ProgramResult r = Setup(server_.Url(), extra);
    ASSERT_EQ(0, r.status) << r.out << Errors();
  }
  // A HotSync that must fail; answers its log.
  std::string FailingSync() {
    ProgramResult r = Run("hotsync", "sync");
    EXPECT_NE(0, r.status) << r.out << Errors();
    return r.out;
  }
  // The path of the collection that holds the calendar: the user's, not a calendar.
  std::string ParentPath() const {
    const std::string& path = server_.CollectionPath();
    return path.substr(0, path.rfind('/', path.size() - 2) + 1);
  }
  std::string Setting(const std::string& name) {
    return Run("hotsync", "settings get " + name).out;
  }

  // Puts a wrapper between the conduit and the driver that runs <scratch>/before-COMMAND and
  // <scratch>/after-COMMAND (once each, then removed) around the driver, as another client or
  // a failure would act at that moment.
  void WrapDriver() {
    const std::string wrapper = scratch_.Path("driver.sh");
    const std::string hooks = scratch_.Root();
    // The conduit gives the driver PATH=<HLLPath>; only: the hooks get the system's PATH, and
    // the driver (and a hook that runs it again) the conduit's, which is kept in $driver_path.
    std::string script = "#!/bin/sh\ndriver_path=$PATH\nPATH=/usr/bin:/bin\n";
    for (const std::string when : {"before", "after"}) {
      const std::string hook = "'" + hooks + "/" + when + "-'$1";
      script += "if [ -f " + hook + " ]; then . " + hook + "; rm -f " + hook + "; fi\n";
      if (when == "before") {
        script += "PATH=$driver_path '" + bin_ + "/caldav_driver' \"$@\"\nrc=$?\n";
      }
    }
    WriteFile(wrapper, script + "exit $rc\n");
    chmod(wrapper.c_str(), 0700);
    ASSERT_EQ(0, Run("hotsync", "settings set DriverPath " + wrapper).status) << Errors();
  }
  void Hook(const std::string& name, const std::string& script) {
    WriteFile(scratch_.Path(name), script);
  }

  std::string Sync() {
    ProgramResult r = Run("hotsync", "sync");
    EXPECT_EQ(0, r.status) << r.out << Errors();
    return r.out;
  }
  std::string Records() { return Run("handheld", "list --json").out; }
  std::string Handheld(const std::string& args) {
    ProgramResult r = Run("handheld", args);
    EXPECT_EQ(0, r.status) << "handheld " << args << "\n" << r.out << Errors();
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  }
  std::string IdOf(const std::string& description) {
    for (const std::string& line : test_support::Lines(Records())) {
      if (line.find("\"description\":\"" + description + "\"") == std::string::npos) continue;
      const size_t at = line.find("\"id\":") + 5;
      return line.substr(at, line.find(',', at) - at);
    }
    return "";
  }
  std::string Errors() const { return ReadFile(scratch_.Path("stderr.txt")); }
  // The requests the driver's last extract and update made ("extract 1\nupdate 0\n").
  std::string Requests() const { return ReadFile(config_ + ".requests"); }

  test_support::CScratchFolder scratch_{"cdv"};
  CCalendarServer server_{GetParam(), scratch_.Path("server")};
  std::string bin_;
  std::string home_;
  std::string password_file_;
  std::string config_;
};

std::string ParamName(const ::testing::TestParamInfo<DavServer>& info) {
  return test_support::ServerName(info.param);
}

// Adds, edits and deletes on each side reach the other; a recurring event that another client
// made with an EXDATE and a moved occurrence arrives as its occurrences; what the handheld cannot
// hold (attendees, other programs' properties, the resource's time zone) survives the handheld's
// edit; a HotSync with nothing changed costs one request.
TEST_P(CaldavSyncTest, ChangesOnEachSideReachTheOther) {
  StartServer();
  const std::string d1 = LocalDay(1, false);
  const std::string d2 = LocalDay(2, false);
  const std::string d3 = LocalDay(3, false);
  ASSERT_EQ("201",
            server_.Put("review.ics",
                        Calendar("BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\n"
                                 "DTSTART:19701025T030000\r\nTZOFFSETFROM:+0200\r\n"
                                 "TZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
                                 "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\n"
                                 "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
                                 "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
                                 "END:VTIMEZONE\r\n"
                                 "BEGIN:VEVENT\r\nUID:review@other\r\nDTSTAMP:20240101T000000Z"
                                 "\r\nDTSTART;TZID=Europe/Berlin:" +
                                 d1 + "T150000\r\nDTEND;TZID=Europe/Berlin:" + d1 +
                                 "T160000\r\nSUMMARY:Design review\r\n"
                                 "ATTENDEE;CN=Ann:mailto:ann@example.org\r\n"
                                 "X-OTHER-APP-COLOR:blue\r\nEND:VEVENT\r\n")));
  ASSERT_EQ("201", server_.Put("lunch.ics", Calendar(Event("lunch@other", d2, "1200", "Lunch"))));
  // Daily from d1 four times; d2 excluded, d3 moved to 18:00.
  ASSERT_EQ("201", server_.Put(
                       "standup.ics",
                       Calendar(Event("standup@other", d1, "0900", "Stand-up",
                                      "RRULE:FREQ=DAILY;COUNT=4\r\nEXDATE:" + d2 + "T090000Z\r\n") +
                                "BEGIN:VEVENT\r\nUID:standup@other\r\nDTSTAMP:"
                                "20240101T000000Z\r\nRECURRENCE-ID:" +
                                d3 + "T090000Z\r\nDTSTART:" + d3 + "T180000Z\r\nDTEND:" + d3 +
                                "T183000Z\r\nSUMMARY:Stand-up (late)\r\nEND:VEVENT\r\n")));
  SetUpHome();
  Handheld("add --date " + LocalDay(2, true) + " --start 08:00 --end 08:30 --description Dentist");
  ASSERT_NE(std::string::npos, Sync().find("host: 1 added")) << Errors();
  std::string records = Records();
  EXPECT_EQ(1u, Count(records, "\"description\":\"Design review\"")) << records;
  EXPECT_NE(std::string::npos, records.find("\"start\":\"14:00\"")) << records;  // 15:00 Berlin
  EXPECT_EQ(2u, Count(records, "\"description\":\"Stand-up\"")) << records;
  EXPECT_EQ(1u, Count(records, "\"description\":\"Stand-up (late)\"")) << records;
  EXPECT_EQ(1u, Count(records, "\"description\":\"Lunch\"")) << records;
  std::string server = server_.AllData();
  EXPECT_EQ(1u, Count(server, "SUMMARY:Dentist")) << server;
  EXPECT_EQ(0u, Count(server, "X-DATEBOOK-ENTRY")) << "the entry numbers stay local\n" << server;

  // The handheld renames the review, deletes the lunch and an occurrence of the stand-up; the
  // server renames the dentist and deletes nothing.
  Handheld("edit " + IdOf("Design review") + " --description 'Review (moved)'");
  Handheld("delete " + IdOf("Lunch"));
  const std::vector<std::string> standups = [&] {
    std::vector<std::string> ids;
    for (const std::string& line : test_support::Lines(Records())) {
      if (line.find("\"description\":\"Stand-up\"") == std::string::npos) continue;
      const size_t at = line.find("\"id\":") + 5;
      ids.push_back(line.substr(at, line.find(',', at) - at));
    }
    return ids;
  }();
  ASSERT_EQ(2u, standups.size()) << Records();
  Handheld("delete " + standups.back());
  server = server_.AllData();
  const size_t uid_at = server.find("UID:", server.find("SUMMARY:Dentist") - 300);
  ASSERT_NE(std::string::npos, uid_at);
  // The driver names a new resource after its UID.
  std::string uid = server.substr(uid_at + 4, server.find_first_of("\r\n", uid_at) - uid_at - 4);
  for (char& c : uid) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '-';
  }
  std::string dentist_ics = server_.Get(uid + ".ics");
  ASSERT_NE(std::string::npos, dentist_ics.find("SUMMARY:Dentist")) << dentist_ics;
  dentist_ics.replace(dentist_ics.find("SUMMARY:Dentist"), 15, "SUMMARY:Dentist at 8");
  ASSERT_EQ('2', server_.Put(uid + ".ics", dentist_ics)[0]);
  Sync();
  records = Records();
  EXPECT_EQ(1u, Count(records, "\"description\":\"Dentist at 8\"")) << records;
  EXPECT_EQ(0u, Count(records, "\"description\":\"Dentist\"")) << records;
  EXPECT_EQ(1u, Count(records, "\"description\":\"Stand-up\"")) << records;
  const std::string review = server_.Get("review.ics");
  for (const char* kept :
       {"SUMMARY:Review (moved)", "ATTENDEE;CN=Ann:mailto:ann@example.org",
        "X-OTHER-APP-COLOR:blue", "TZID:Europe/Berlin", "DTSTART;TZID=Europe/Berlin:"}) {
    EXPECT_NE(std::string::npos, review.find(kept)) << kept << "\n" << review;
  }
  EXPECT_EQ("404",
            server_.Curl("-o /dev/null -w '%{http_code}' " + server_.Url() + "lunch.ics").out);
  const std::string standup = server_.Get("standup.ics");
  EXPECT_EQ(2u, Count(standup, "EXDATE")) << standup;
  EXPECT_NE(std::string::npos, standup.find("SUMMARY:Stand-up (late)")) << standup;

  // Nothing changed: one request, and neither side changes.
  const std::string before_records = Records();
  const std::string before_server = server_.AllData();
  Sync();
  EXPECT_NE(std::string::npos, Requests().find("extract 1\n")) << Requests();
  EXPECT_NE(std::string::npos, Requests().find("update 0\n")) << Requests();
  EXPECT_EQ(before_records, Records());
  EXPECT_EQ(before_server, server_.AllData());
}

// A server without sync-tokens: the collection's ctag tells a HotSync that nothing changed in one
// request, and a change on the server still arrives.
TEST_P(CaldavSyncTest, WithoutSyncTokensTheCtagTellsWhatChanged) {
  StartServer({false, false, true});
  server_.SetControl("nosync");
  const std::string d1 = LocalDay(1, false);
  ASSERT_EQ("201", server_.Put("a.ics", Calendar(Event("a@other", d1, "1000", "Host A"))));
  SetUpHome();
  Sync();
  EXPECT_EQ(1u, Count(Records(), "Host A")) << Records();
  EXPECT_EQ(std::string::npos, ReadFile(config_ + ".state.ics").find("SYNC-TOKEN"));
  Sync();
  EXPECT_NE(std::string::npos, Requests().find("extract 1\n")) << Requests();
  ASSERT_EQ("201", server_.Put("b.ics", Calendar(Event("b@other", d1, "1100", "Host B"))));
  Sync();
  EXPECT_EQ(1u, Count(Records(), "Host B")) << Records();
  EXPECT_NE(std::string::npos, Requests().find("extract 2\n")) << Requests();
}

// The same event changed on both sides keeps both versions; an event that another client changes
// between the extract and the update (412) is not overwritten: the update fails, update.dat stays,
// and the server's version reaches the handheld beside the handheld's.
TEST_P(CaldavSyncTest, ChangesOnBothSidesAndOnTheServerDuringTheUpdate) {
  StartServer();
  const std::string d2 = LocalDay(2, false);
  ASSERT_EQ("201", server_.Put("meeting.ics",
                               Calendar(Event("meeting@other", d2, "1000", "Project meeting"))));
  ASSERT_EQ("201", server_.Put("lunch.ics", Calendar(Event("lunch@other", d2, "1200", "Lunch"))));
  SetUpHome();
  WrapDriver();
  Sync();
  Handheld("edit " + IdOf("Project meeting") + " --description 'Meeting (handheld)'");
  ASSERT_EQ('2', server_.Put("meeting.ics",
                             Calendar(Event("meeting@other", d2, "1000", "Meeting (server)")))[0]);
  Sync();
  std::string records = Records();
  EXPECT_EQ(1u, Count(records, "\"description\":\"Meeting (handheld)\"")) << records;
  EXPECT_EQ(1u, Count(records, "\"description\":\"Meeting (server)\"")) << records;
  std::string server = server_.AllData();
  EXPECT_EQ(1u, Count(server, "SUMMARY:Meeting (handheld)")) << server;
  EXPECT_EQ(1u, Count(server, "SUMMARY:Meeting (server)")) << server;

  Handheld("edit " + IdOf("Lunch") + " --description 'Lunch (handheld)'");
  Hook("before-update", server_.PutCommand("lunch.ics", Calendar(Event("lunch@other", d2, "1200",
                                                                       "Lunch (other client)"))));
  const std::string log = FailingSync();
  EXPECT_NE(std::string::npos, log.find("lunch.ics changed on the server since the last extract"))
      << log;
  EXPECT_NE(std::string::npos, server_.Get("lunch.ics").find("SUMMARY:Lunch (other client)"));
  EXPECT_NE("<missing>", ReadFile(home_ + "/users/tester/update.dat"));
  // The next HotSync applies update.dat (the handheld's version goes beside the server's) and
  // nothing more; the one after it brings the server's version to the handheld.
  Sync();
  Sync();
  records = Records();
  EXPECT_EQ(1u, Count(records, "\"description\":\"Lunch (handheld)\"")) << records;
  EXPECT_EQ(1u, Count(records, "\"description\":\"Lunch (other client)\"")) << records;
  server = server_.AllData();
  EXPECT_EQ(1u, Count(server, "SUMMARY:Lunch (other client)")) << server;
  EXPECT_EQ(1u, Count(server, "SUMMARY:Lunch (handheld)")) << server;
}

// Every file of the home but the sync lock's note, with its bytes.
std::map<std::string, std::string> HomeFiles(const std::string& home) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    if (!entry.is_regular_file() || entry.path().filename() == "sync.lock") continue;
    files[entry.path().string()] = ReadFile(entry.path().string());
  }
  return files;
}

// hotsync sync --dry-run on a CalDAV home: the rehearsal reads the server and sends nothing, the
// home's files and the server's calendar stay byte for byte as they were, and what the preview
// lists on each side is what the real sync then does.
TEST_P(CaldavSyncTest, APreviewReadsTheServerAndChangesNothing) {
  StartServer();
  const std::string d2 = LocalDay(2, false);
  ASSERT_EQ("201", server_.Put("lunch.ics", Calendar(Event("lunch@other", d2, "1200", "Lunch"))));
  SetUpHome();
  Sync();
  Handheld("add --date " + LocalDay(3, true) + " --start 09:00 --end 10:00 --description Dentist");
  Handheld("edit " + IdOf("Lunch") + " --description 'Lunch (handheld)'");
  ASSERT_EQ("201", server_.Put("gym.ics", Calendar(Event("gym@other", d2, "1800", "Gym"))));
  const std::string server_before = server_.AllData();
  const std::map<std::string, std::string> home_before = HomeFiles(home_);

  const ProgramResult preview = Run("hotsync", "sync --dry-run");
  ASSERT_EQ(0, preview.status) << preview.out << Errors();
  EXPECT_EQ(server_before, server_.AllData());
  EXPECT_EQ(home_before, HomeFiles(home_));
  for (const char* shown : {"Dentist", "Lunch (handheld)", "Gym"}) {
    EXPECT_NE(std::string::npos, preview.out.find(shown)) << shown << "\n" << preview.out;
  }
  EXPECT_NE(std::string::npos, preview.out.find("handheld: 1 added, 0 changed, 0 deleted; host: "
                                                "1 added, 1 changed, 0 deleted"))
      << preview.out;

  const std::string log = Sync();
  EXPECT_NE(std::string::npos, log.find("handheld: 1 added, 0 changed, 0 deleted; host: 1 added, "
                                        "1 changed, 0 deleted"))
      << log;
  const std::string server = server_.AllData();
  EXPECT_EQ(1u, Count(server, "SUMMARY:Dentist")) << server;
  EXPECT_EQ(1u, Count(server, "SUMMARY:Lunch (handheld)")) << server;
  EXPECT_EQ(1u, Count(Records(), "\"description\":\"Gym\"")) << Records();
}

// The server goes away after the update sent one of its three new events: the HotSync fails,
// and the next one completes with each event once on each side.
TEST_P(CaldavSyncTest, TheServerGoneInTheMiddleOfAnUpdate) {
  StartServer({false, false, true});
  SetUpHome();
  WrapDriver();
  Sync();
  for (const char* name : {"Alpha", "Beta", "Gamma"}) {
    Handheld("add --date " + LocalDay(1, true) + " --start 09:00 --end 10:00 --description " +
             name);
  }
  // Three reads of the resources, then one PUT, pass.
  Hook("before-update", "echo 'down-after 4' > '" + server_.ControlFile() + "'\n");
  const std::string log = FailingSync();
  EXPECT_NE(std::string::npos, log.find("cannot be reached")) << log;
  server_.SetControl("up");
  EXPECT_EQ(1u, Count(server_.AllData(), "SUMMARY:")) << server_.AllData();
  Sync();
  const std::string server = server_.AllData();
  const std::string records = Records();
  for (const char* name : {"Alpha", "Beta", "Gamma"}) {
    EXPECT_EQ(1u, Count(server, std::string("SUMMARY:") + name)) << server;
    EXPECT_EQ(1u, Count(records, std::string("\"description\":\"") + name + "\"")) << records;
  }
  Sync();
  EXPECT_EQ(records, Records());
  EXPECT_EQ(server, server_.AllData());
}

// An update applied a second time from the state it started from, as after a crash between the
// server's answers and the driver's own record of them, finds its changes and deletions on the
// server and takes them as done. A crash that the conduit sees (the update did not end) is
// followed by an extract that finds the new events, which the conduit then does not add again;
// their record IDs, which only the driver's state held, are lost with it, so the HotSync after
// that gives the handheld such an event anew, under a new record ID and never twice.
TEST_P(CaldavSyncTest, AnUpdateAppliedTwiceIsAppliedOnce) {
  StartServer();
  const std::string d1 = LocalDay(1, false);
  ASSERT_EQ("201", server_.Put("a.ics", Calendar(Event("a@other", d1, "1000", "Host A"))));
  ASSERT_EQ("201", server_.Put("b.ics", Calendar(Event("b@other", d1, "1100", "Host B"))));
  SetUpHome();
  WrapDriver();
  Sync();
  const std::string state = config_ + ".state.ics";
  const std::string save = "cp '" + state + "' '" + state + ".saved'\n";
  const std::string restore = "cp '" + state + ".saved' '" + state + "'\n";

  Handheld("edit " + IdOf("Host A") + " --description 'Host A changed'");
  Handheld("delete " + IdOf("Host B"));
  Hook("before-update", save);
  Hook("after-update",
       restore + "PATH=$driver_path '" + bin_ + "/caldav_driver' \"$@\" || rc=$?\n");
  Sync();
  std::string server = server_.AllData();
  EXPECT_EQ(1u, Count(server, "SUMMARY:Host A changed")) << server;
  EXPECT_EQ(0u, Count(server, "SUMMARY:Host B")) << server;

  Handheld("add --date " + LocalDay(1, true) + " --start 09:00 --end 10:00 --description New");
  Hook("before-update", save);
  Hook("after-update", restore + "rc=9\n");
  FailingSync();
  Sync();
  for (int run = 0; run < 2; ++run) {
    server = server_.AllData();
    EXPECT_EQ(1u, Count(server, "SUMMARY:New")) << server;
    EXPECT_EQ(1u, Count(server, "SUMMARY:Host A changed")) << server;
    EXPECT_EQ(1u, Count(Records(), "\"description\":\"New\"")) << Records();
    Sync();
  }
  const std::string records = Records();
  Sync();
  EXPECT_EQ(records, Records());
  EXPECT_EQ(server, server_.AllData());
}

// Each failure of the server fails the HotSync with a line that names it, changes nothing on the
// handheld, and never shows the password; once the server is back, the HotSync completes.
TEST_P(CaldavSyncTest, AServerThatFailsFailsTheHotSyncAndChangesNothing) {
  StartServer({false, false, true});
  ASSERT_EQ("201",
            server_.Put("a.ics", Calendar(Event("a@other", LocalDay(1, false), "1000", "Host A"))));
  SetUpHome("--timeout 2");
  Sync();
  ASSERT_EQ(1u, Count(Records(), "Host A")) << Records();
  const std::string parent = ParentPath();
  const std::string config = ReadFile(config_);
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* says;
  };
  const Case kCases[] = {
      {"wrong password", [&] { WriteFile(password_file_, "not-the-password\n"); },
       "the server refused the user \"alice\" (HTTP 401"},
      {"server gone", [&] { server_.SetControl("down"); }, "the server cannot be reached"},
      {"no answer", [&] { server_.SetControl("hang"); }, "did not answer within 2 seconds"},
      {"server error", [&] { server_.SetControl("fail"); }, "the server failed (HTTP 500"},
      {"not a calendar",
       [&] {
         std::string changed = config;
         changed.replace(changed.find(server_.CollectionPath()), server_.CollectionPath().size(),
                         parent);
         WriteFile(config_, changed);
       },
       "is not a calendar collection"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string summary = std::string("Host A ") + c.name;
    const std::string before = Records();
    ASSERT_EQ('2', server_.Put("a.ics",
                               Calendar(Event("a@other", LocalDay(1, false), "1000", summary)))[0]);
    c.fail();
    const std::string log = FailingSync();
    EXPECT_NE(std::string::npos, log.find(c.says)) << log;
    const std::string conderr = ReadFile(home_ + "/users/tester/conderr.txt");
    EXPECT_NE(std::string::npos, conderr.find(c.says)) << conderr;
    EXPECT_EQ(std::string::npos, (log + conderr + Errors()).find(CCalendarServer::kPassword));
    EXPECT_EQ(before, Records());
    WriteFile(password_file_, std::string(CCalendarServer::kPassword) + "\n");
    WriteFile(config_, config);
    server_.SetControl("up");
    Sync();
    EXPECT_EQ(1u, Count(Records(), "\"description\":\"" + summary + "\"")) << Records();
    EXPECT_EQ(1u, Count(Records(), "\"description\":\"Host A")) << Records();
  }
}

// The server's certificate is verified: against the configured CA it passes; against the
// system's CAs, or for another host name, setup and the HotSync refuse it.
TEST_P(CaldavSyncTest, TlsCertificatesAreVerified) {
  StartServer({true, false, false});
  const std::string ca = Certificates().ca;
  ProgramResult refused = Setup(server_.Url());
  EXPECT_NE(0, refused.status);
  EXPECT_NE(std::string::npos, Errors().find("TLS certificate does not verify")) << Errors();
  EXPECT_NE(std::string::npos, Setting("DriverPath").find("/ical_driver"));
  ASSERT_EQ(0, Setup(server_.Url(), "--ca-file " + ca).status) << Errors();
  ASSERT_EQ("201", server_.Put("a.ics",
                               Calendar(Event("a@other", LocalDay(1, false), "1000", "Over TLS"))));
  Sync();
  EXPECT_EQ(1u, Count(Records(), "Over TLS")) << Records();
  std::string config = ReadFile(config_);
  config.erase(config.find("ca-file"));
  WriteFile(config_, config);
  const std::string log = FailingSync();
  EXPECT_NE(std::string::npos, log.find("TLS certificate does not verify")) << log;
  EXPECT_EQ(1u, Count(Records(), "Over TLS")) << Records();

  CCalendarServer wrong(GetParam(), scratch_.Path("wrong"));
  wrong.Start({true, true, false}, &Certificates());
  EXPECT_NE(0, Setup(wrong.Url(), "--ca-file " + ca).status);
  EXPECT_NE(std::string::npos, Errors().find("127.0.0.1")) << Errors();
}

// setup refuses a password file that others may read and a URL that is not a calendar, and
// leaves the settings as they were; a netrc file serves as well as a password file.
TEST_P(CaldavSyncTest, SetupRefusesWhatCannotWork) {
  StartServer();
  chmod(password_file_.c_str(), 0644);
  EXPECT_EQ(2, Setup(server_.Url()).status);
  EXPECT_NE(std::string::npos, Errors().find("only you may read")) << Errors();
  chmod(password_file_.c_str(), 0600);
  EXPECT_EQ(1, Setup(server_.Origin() + ParentPath()).status);
  EXPECT_NE(std::string::npos, Errors().find("is not a calendar")) << Errors();
  EXPECT_NE(std::string::npos, Setting("DriverPath").find("/ical_driver"));
  EXPECT_EQ("calendar.ics\n", Setting("HLLName"));
  EXPECT_EQ(std::string::npos, ReadFile(config_).find(CCalendarServer::kPassword));

  const std::string netrc = scratch_.Path("netrc");
  WriteFile(netrc, "machine 127.0.0.1 login alice password " +
                       std::string(CCalendarServer::kPassword) + "\n");
  chmod(netrc.c_str(), 0600);
  ASSERT_EQ("201", server_.Put("a.ics", Calendar(Event("a@other", LocalDay(1, false), "1000",
                                                       "Through netrc"))));
  ProgramResult r = Run("hotsync", "setup caldav " + server_.Url() + " --netrc " + netrc);
  ASSERT_EQ(0, r.status) << Errors();
  Sync();
  EXPECT_EQ(1u, Count(Records(), "Through netrc")) << Records();
}

INSTANTIATE_TEST_SUITE_P(Servers, CaldavSyncTest,
                         ::testing::Values(DavServer::kRadicale, DavServer::kXandikos), ParamName);

}  // namespace
