// The hotsync program end to end, with the scriptable test conduit (stub_conduit.cc).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/hotsync/hotsync_home.h"
#include "host/settings/settings_host.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace {

using test_support::ShellQuoted;

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, which the tests compare against like any
// other content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fallback may point into a temporary string. It stays valid because the caller copies it
// before the full expression ends.
std::string Dir(const char* env, const char* fallback) {
  const char* value = std::getenv(env);
  return value != nullptr ? value : fallback;
}

// status stays -1 when the shell did not exit normally, for example when it was killed by a
// signal.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class HotSyncTest : public testing::Test {
 protected:
  void SetUp() override {
    // home_ is only a path here; hotsync makes the folder on its first run.
    home_ = tmp_ + "/home";
    // The test program sits in the build's bin folder; the libraries in lib beside it.
    bin_ = Dir("DBC_BIN_DIR", ProgramFolder().c_str());
    lib_ = Dir("DBC_LIB_DIR", (bin_ + "/../lib").c_str());
    stub_ = lib_ + "/libhotsync_stub_conduit.so";
  }

  // Runs hotsync with the test conduit, the given environment ("NAME=value") and arguments.
  Result Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             bool with_stub = true) {
    return RunTo(args, env, with_stub, tmp_ + "/out");
  }
  // Run, with standard output going to `out`.
  Result RunTo(const std::vector<std::string>& args, const std::vector<std::string>& env,
               bool with_stub, const std::string& out) {
    // The two unset variables would otherwise let the tester's environment choose the dialog
    // answer or the home. STUB_PROPS_FILE tells the test conduit where to write the props that
    // Prop reads.
    std::string command = "env -u HOTSYNC_DIALOG_SCRIPT -u HOTSYNC_HOME STUB_PROPS_FILE=" +
                          ShellQuoted(tmp_ + "/props");
    for (const std::string& e : env) command += " " + ShellQuoted(e);
    command += " " + ShellQuoted(bin_ + "/hotsync");
    // Without the stub, hotsync falls back to its default conduit path, which the settings tests
    // run with.
    if (with_stub) command += " --conduit " + ShellQuoted(stub_);
    for (const std::string& a : args) command += " " + ShellQuoted(a);
    // Standard input is /dev/null, so hotsync sees no terminal. That is why configure without a
    // dialog script is cancelled.
    command += " >" + ShellQuoted(out) + " 2>" + ShellQuoted(tmp_ + "/err") + " </dev/null";
    Result result;
    int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Output sent elsewhere, such as /dev/full, is not read back.
    if (out == tmp_ + "/out") result.out = ReadFile(out);
    result.err = ReadFile(tmp_ + "/err");
    return result;
  }

  // Runs hotsync with the test conduit on a pseudo-terminal (util-linux script), typing `typed`;
  // the output holds what the terminal showed, the typed text echoed too.
  Result RunOnTerminal(const std::vector<std::string>& args, const std::string& typed) {
    std::ofstream(tmp_ + "/typed") << typed;
    std::string inner = ShellQuoted(bin_ + "/hotsync") + " --conduit " + ShellQuoted(stub_);
    for (const std::string& a : args) inner += " " + ShellQuoted(a);
    // script -q runs the command quietly on a pseudo-terminal, -e passes on the command's exit
    // status, and /dev/null discards the typescript. The typed file supplies the keystrokes.
    std::string command = "env -u HOTSYNC_DIALOG_SCRIPT -u HOTSYNC_HOME script -qec " +
                          ShellQuoted(inner) + " /dev/null <" + ShellQuoted(tmp_ + "/typed") +
                          " >" + ShellQuoted(tmp_ + "/out") + " 2>" + ShellQuoted(tmp_ + "/err");
    Result result;
    int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadFile(tmp_ + "/out");
    result.err = ReadFile(tmp_ + "/err");
    return result;
  }

  // A value of the props file that the test conduit's OpenConduit wrote.
  std::string Prop(const std::string& name) {
    // A leading "\n" lets the first line match "\n<name>=" too. Example: props "a=1\nb=2" and name
    // "b": at is 4, begin is 4 + 1 + 2 = 7, and the value runs to the end, giving "2".
    std::string props = "\n" + ReadFile(tmp_ + "/props");
    size_t at = props.find("\n" + name + "=");
    // Tests check for "(missing)" to show that OpenConduit was not called in that run.
    if (at == std::string::npos) return "(missing)";
    size_t begin = at + name.size() + 2;
    return props.substr(begin, props.find('\n', begin) - begin);
  }

  // scratch_ is declared before tmp_, so it is built first; tmp_'s initializer reads its root.
  test_support::CScratchFolder scratch_{"hotsync"};
  std::string tmp_ = scratch_.Root();
  std::string home_, bin_, lib_, stub_;
};

TEST(DataFolderNameTest, OneFolderPerUserWithoutBlanks) {
  struct Case {
    std::string user;
    std::string folder;
  };
  // Letters, digits, '-', '_' and '.' stay; every other byte becomes %XX. '%' is escaped too, so
  // "a%20b" (to "a%2520b") cannot meet "a b" (to "a%20b"). Only a leading '.' is escaped, so ".."
  // becomes "%2E.". A 100-byte name just fits.
  const Case kCases[] = {{"Ann", "Ann"},
                         {"a_b", "a_b"},
                         {"Zo-1.x", "Zo-1.x"},
                         {"a b", "a%20b"},
                         {"a/b", "a%2Fb"},
                         {"a\\b", "a%5Cb"},
                         {"a%20b", "a%2520b"},
                         {"..", "%2E."},
                         {".hidden", "%2Ehidden"},
                         {"Zo\xC3\xAB", "Zo%C3%AB"},
                         {std::string(100, 'x'), std::string(100, 'x')}};
  for (const Case& c : kCases) {
    std::string folder;
    std::string error;
    EXPECT_TRUE(DataFolderName(c.user, &folder, &error)) << c.user;
    EXPECT_EQ(c.folder, folder) << c.user;
  }
  // Names that shared a folder before get one each.
  std::vector<std::string> folders;
  // "a%5Fb" becomes "a%255Fb", so it differs from "a_b". After sorting, any duplicate folder would
  // sit next to its twin, where adjacent_find finds it.
  for (const char* user : {"a b", "a_b", "a/b", "a?b", "a%5Fb"}) {
    std::string folder, error;
    ASSERT_TRUE(DataFolderName(user, &folder, &error));
    folders.push_back(folder);
  }
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders.end(), std::adjacent_find(folders.begin(), folders.end()));
  // Too long or empty: refused with the limit named, never cut.
  std::string folder, error;
  // 101 bytes is one over the limit.
  EXPECT_FALSE(DataFolderName(std::string(101, 'x'), &folder, &error));
  EXPECT_NE(std::string::npos, error.find("at most 100")) << error;
  EXPECT_FALSE(DataFolderName(std::string(34, ' '), &folder, &error));  // 102 bytes escaped
  EXPECT_FALSE(DataFolderName("", &folder, &error));
}

TEST_F(HotSyncTest, InfoPrintsTheFourLabelledLines) {
  // The blank in "Ann Smith" becomes %20 in both the data folder and the desktop file path.
  Result r = Run({"--home", home_, "--user", "Ann Smith", "info"},
                 {"STUB_NAME=Date Book", "STUB_VERSION=257"});
  ASSERT_EQ(0, r.status) << r.err;
  std::string folder = home_ + "/users/Ann%20Smith/";
  EXPECT_EQ("name: Date Book\nversion: 257\ndata folder: " + folder + "\ndesktop file: " + folder +
                "datebook.dat\n",
            r.out);
  // The device image took the user name: without --user it is the default.
  r = Run({"--home", home_, "info"});
  // The second run passes no --user, so the name comes from the device image made by the first
  // run, and the folder is the same.
  EXPECT_NE(std::string::npos, r.out.find("data folder: " + folder + "\n")) << r.out;
}

TEST_F(HotSyncTest, NewHomeHasWorkingConduitSettings) {
  // A settings command on a home that does not exist makes it, without the stub conduit.
  Result r = Run({"--home", home_, "settings", "list"}, {}, false);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("DriverPath=" + bin_ + "/ical_driver\nFlushBackup=0\nHLLName=calendar.ics\nHLLPath=" +
                home_ + "/hll\nInstall=\nNumDays=30\nScreenID=main\nUserID=\nUserMode=1\n",
            r.out);
  EXPECT_TRUE(fs::is_directory(home_ + "/hll"));
  EXPECT_FALSE(fs::exists(home_ + "/device.db"));  // the settings need no handheld
  // info opens the device image, which makes device.db and the host calendar the following checks
  // look for.
  ASSERT_EQ(0, Run({"--home", home_, "info"}).status);
  // The host calendar is there, empty, for the first sync's extract.
  const std::string calendar = ReadFile(home_ + "/hll/calendar.ics");
  EXPECT_EQ(0u, calendar.find("BEGIN:VCALENDAR\r\n")) << calendar;
  EXPECT_EQ(std::string::npos, calendar.find("BEGIN:VEVENT")) << calendar;
  EXPECT_TRUE(fs::is_regular_file(home_ + "/device.db"));
}

TEST_F(HotSyncTest, SettingsCommands) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // The cases run in order against one home, and each depends on the ones before. "045" stored as
  // a number reads back as 45, while "007" stored as text keeps its zeros. "-5" reaches settings
  // as a value, not an option. --text and --number choose the stored type. The second unset and
  // the last get find nothing and answer 1.
  const std::vector<Case> kCases = {
      {{"set", "NumDays", "045"}, 0, ""},
      {{"get", "NumDays"}, 0, "45\n"},
      {{"set", "ScreenID", "007"}, 0, ""},
      {{"get", "ScreenID"}, 0, "007\n"},
      {{"set", "Extra", "-5", "--number"}, 0, ""},
      {{"get", "Extra"}, 0, "-5\n"},
      {{"set", "UserMode", "two"}, 2, ""},
      {{"set", "Extra", "2", "--text"}, 0, ""},
      {{"get", "Extra"}, 0, "2\n"},
      {{"set", "Extra", "--number", "--", "-6"}, 0, ""},
      {{"get", "Extra"}, 0, "-6\n"},
      {{"unset", "Extra"}, 0, ""},
      {{"unset", "Extra"}, 1, ""},
      {{"get", "Extra"}, 1, ""},
      {{"set", "Bad=Name", "1"}, 2, ""},
      {{"remove", "NumDays"}, 2, ""},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = {"--home", home_, "settings"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = Run(args, {}, false);
    EXPECT_EQ(c.status, r.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_EQ(c.out, r.out) << c.args[0] << " " << c.args[1];
  }
  // The store keeps each value as "Name=type:value". After the cases, the unset Extra has no line
  // at all.
  std::string store = ReadFile(home_ + "/settings.txt");
  EXPECT_NE(std::string::npos, store.find("NumDays=number:45\n"));
  EXPECT_NE(std::string::npos, store.find("ScreenID=text:007\n"));
  EXPECT_NE(std::string::npos, store.find("UserMode=number:1\n"));
  EXPECT_EQ(std::string::npos, store.find("Extra"));
}

TEST_F(HotSyncTest, SyncFillsThePropsAndPrintsTheLog) {
  std::vector<std::string> env = {
      "STUB_TOUCH_DEVICE=1", "STUB_LOG=19 \n-1 -- Date Book\n12 a \"quoted\" line\n20 Date Book"};
  Result r = Run({"--home", home_, "--user", "Ann", "sync", "--json"}, env);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "{\"activity\":-1,\"text\":\"device: ok\"}\n"
      "{\"activity\":19,\"text\":\"\"}\n"
      "{\"activity\":-1,\"text\":\"-- Date Book\"}\n"
      "{\"activity\":12,\"text\":\"a \\\"quoted\\\" line\"}\n"
      "{\"activity\":20,\"text\":\"Date Book\"}\n",
      r.out);
  EXPECT_EQ("1", Prop("sync_type"));   // never synchronised from here: slow
  EXPECT_EQ("1", Prop("first_sync"));  // a new desktop
  EXPECT_EQ(home_ + "/users/Ann/", Prop("data_folder"));
  EXPECT_EQ("datebook.dat", Prop("local_file"));
  EXPECT_EQ("Ann", Prop("user"));
  EXPECT_EQ("DatebookDB", Prop("remote_name"));
  EXPECT_EQ("0x64617465", Prop("creator"));
  EXPECT_EQ("0", Prop("card"));
  EXPECT_EQ("0x44415441", Prop("database_type"));
  EXPECT_EQ("Conduits/DateBook", Prop("registry_path"));
  EXPECT_EQ("30", Prop("NumDays"));  // the registry root reaches the conduit's values
  EXPECT_EQ("set", Prop("host_context"));
  EXPECT_TRUE(fs::is_directory(home_ + "/users/Ann"));

  // The handheld now remembers this home: fast, no first synchronisation.
  r = Run({"--home", home_, "sync"}, {"STUB_TOUCH_DEVICE=1"});
  ASSERT_EQ(0, r.status) << r.err;
  // The summary counts the record the stub added; the stub leaves no exchange files, so the
  // host's side is not known.
  EXPECT_EQ(
      "  -1  device: ok\nOpenConduit answered 0; done\n"
      "handheld: 1 added, 0 changed, 0 deleted; host: not known\n",
      r.out);
  EXPECT_EQ("0", Prop("sync_type"));
  EXPECT_EQ("0", Prop("first_sync"));

  // A new handheld for a home that has synchronised before.
  fs::remove(home_ + "/device.db");
  // --first-sync 0 and --type 3 override what a new device image would otherwise give the conduit,
  // for this run only.
  r = Run({"--home", home_, "--user", "Ann", "sync", "--first-sync", "0", "--type", "3"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("3", Prop("sync_type"));
  EXPECT_EQ("0", Prop("first_sync"));
  // Without the options, the next sync with the new handheld gets slow (1) and first_sync 2.
  r = Run({"--home", home_, "--user", "Ann", "sync"});
  EXPECT_EQ("1", Prop("sync_type"));
  EXPECT_EQ("2", Prop("first_sync"));

  // Every run went to the home's log file, with its time, between the lines that start and end
  // it.
  std::string log = ReadFile(home_ + "/log.jsonl");
  // Four runs give four start and four end lines. The six entries are the first run's five
  // (device: ok plus four from STUB_LOG) and the second run's device: ok. The last two runs touch
  // no device and have no STUB_LOG.
  size_t entries = 0, starts = 0, ends = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    entries += line.rfind("{\"time\":\"", 0) == 0;
    starts += line.rfind("{\"run\":\"start\",\"time\":\"", 0) == 0;
    ends += line.rfind("{\"run\":\"end\",\"time\":\"", 0) == 0;
  }
  EXPECT_EQ(6u, entries) << log;
  EXPECT_EQ(4u, starts) << log;
  EXPECT_EQ(4u, ends) << log;
  EXPECT_EQ(0u, log.rfind("{\"run\":\"start\",\"time\":\"", 0));
}

TEST_F(HotSyncTest, ExitStatusSaysWhetherTheSyncFailed) {
  struct Case {
    std::string open_result;
    std::string log;
    int status;
  };
  // A non-zero OpenConduit answer, a closing line with activity 21, or the failure text each give
  // status 1, even with an empty log. "4114" is used as given.
  const Case kCases[] = {
      {"0", "19 \n20 Date Book", 0},
      {"4114", "19 \n21 Date Book", 1},
      {"4114", "", 1},
      {"0", "22 Datebook Synchronization Failed", 1},
      {"0", "19 \n21 Date Book", 1},
  };
  for (const Case& c : kCases) {
    Result r = Run({"--home", home_, "sync", "--json"},
                   {"STUB_OPEN_RESULT=" + c.open_result, "STUB_LOG=" + c.log});
    EXPECT_EQ(c.status, r.status) << c.open_result << " / " << c.log;
    // With --json standard output holds the entries and nothing else.
    size_t lines = std::count(r.out.begin(), r.out.end(), '\n');
    // One line per STUB_LOG entry: newlines plus one. For example, "19 \n20 Date Book" gives 2,
    // and the empty log gives 0. These runs set no STUB_TOUCH_DEVICE, so no device line is added.
    size_t entries = c.log.empty() ? 0 : std::count(c.log.begin(), c.log.end(), '\n') + 1;
    EXPECT_EQ(entries, lines) << r.out;
  }
}

TEST_F(HotSyncTest, FaultOptionsReachTheHandheld) {
  struct Case {
    std::vector<std::string> options;
    std::string line;
  };
  // Each option makes one device call fail with the given code, reported as an activity-22 entry.
  // "any:2:77" hits the second device call of any kind, which the test expects to be
  // read-system-info. --lose-link-after 0 fails the very first call, begin-session.
  const Case kCases[] = {
      {{"--fail", "write:1:16404"}, "device: write answered 16404"},
      {{"--fail", "any:2:77"}, "device: read-system-info answered 77"},
      {{"--lose-link-after", "0"}, "device: begin-session answered 8194"},
      {{"--lose-link-after", "3"}, "device: write answered 8194"},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = {"--home", home_, "sync", "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Result r = Run(args, {"STUB_TOUCH_DEVICE=1"});
    EXPECT_NE(std::string::npos, r.out.find("{\"activity\":22,\"text\":\"" + c.line + "\"}"))
        << c.options[0] << " " << c.options[1] << ": " << r.out;
  }
  // The faults last one run only.
  Result r = Run({"--home", home_, "sync", "--json"}, {"STUB_TOUCH_DEVICE=1"});
  EXPECT_EQ("{\"activity\":-1,\"text\":\"device: ok\"}\n", r.out);
}

TEST_F(HotSyncTest, ConfigureChoosesTheNextSyncType) {
  // This first sync makes later syncs fast, type 0, when nothing else is chosen.
  Run({"--home", home_, "sync"}, {"STUB_TOUCH_DEVICE=1"});  // from now on fast by default
  // The script "2,once" picks choice 2 for the next sync only; the sync after that is back to 0.
  Result r = Run({"--home", home_, "configure"}, {"HOTSYNC_DIALOG_SCRIPT=2,once"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("next sync type: 2 (this time only)\n", r.out);
  Run({"--home", home_, "sync"});
  EXPECT_EQ("2", Prop("sync_type"));
  Run({"--home", home_, "sync"});
  EXPECT_EQ("0", Prop("sync_type"));

  r = Run({"--home", home_, "configure"}, {"HOTSYNC_DIALOG_SCRIPT=1,default"});
  // The script's choice 1 comes out as next sync type 3, stored as the default.
  EXPECT_EQ("next sync type: 3 (default)\n", r.out);
  Run({"--home", home_, "sync"});
  EXPECT_EQ("3", Prop("sync_type"));
  // --type overrides the stored default for one run only; the next plain sync is 3 again.
  Run({"--home", home_, "sync", "--type", "0"});
  EXPECT_EQ("0", Prop("sync_type"));
  Run({"--home", home_, "sync"});
  EXPECT_EQ("3", Prop("sync_type"));

  // Cancelled, or no terminal and no script: nothing changes.
  EXPECT_EQ(1, Run({"--home", home_, "configure"}, {"HOTSYNC_DIALOG_SCRIPT=cancel"}).status);
  // No script and standard input from /dev/null, so there is no terminal: the dialog cannot be
  // shown and the command answers 1.
  EXPECT_EQ(1, Run({"--home", home_, "configure"}).status);
  Run({"--home", home_, "sync"});
  EXPECT_EQ("3", Prop("sync_type"));
}

TEST_F(HotSyncTest, ConfigureOnATerminalShowsTheActionsAndReadsTheChoice) {
  // The test is skipped where the script program is not installed.
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  // info first makes the home, so configure finds one.
  ASSERT_EQ(0, Run({"--home", home_, "info"}).status);
  // Choose action 2, tick "make this the default", confirm with Enter.
  Result r = RunOnTerminal({"--home", home_, "configure"}, "2\nd\n\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Change HotSync Action for Stub Conduit")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" (*) 2  Handheld overwrites Desktop")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" [x] d  Make this the default")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("next sync type: 2 (default)")) << r.out;

  // The next dialog preselects the stored choice; cancelling keeps it.
  r = RunOnTerminal({"--home", home_, "configure"}, "1\nc\n");
  EXPECT_EQ(1, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find(" (*) 2  Handheld overwrites Desktop")) << r.out;
  Run({"--home", home_, "sync"});
  EXPECT_EQ("2", Prop("sync_type"));
}

TEST_F(HotSyncTest, SetUpProblemsGiveOneLineAndStatusTwo) {
  fs::create_directories(tmp_ + "/bad-store");
  std::ofstream(tmp_ + "/bad-store/settings.txt") << "not a store\n";
  fs::create_directories(tmp_ + "/bad-device");
  std::ofstream(tmp_ + "/bad-device/device.db") << "BEGIN:VCALENDAR\n";
  std::ofstream(tmp_ + "/plain-file") << "x";
  struct Case {
    std::vector<std::string> args;
    bool with_stub;
    std::string says;
  };
  // Each mistake must give status 2, nothing on standard output and exactly one error line naming
  // the problem. The first two cases pass their own --conduit, so the stub is left off.
  // "write:0:5" and "nothing:1:5" are refused for their count and their operation.
  const std::vector<Case> kCases = {
      {{"--conduit", tmp_ + "/none.so", "--home", home_, "info"}, false, "none.so"},
      {{"--conduit", lib_ + "/libhotsync_stub_conduit_partial.so", "--home", home_, "sync"},
       false,
       "no export OpenConduit"},
      {{"--home", tmp_ + "/plain-file", "info"}, true, "not a folder"},
      {{"--home", tmp_ + "/bad-store", "sync"}, true, "settings store"},
      {{"--home", tmp_ + "/bad-device", "sync"}, true, "not a device image"},
      {{"--home", tmp_ + "/with blank", "info"}, true, "blank"},
      {{"--home", home_, "sync", "--bogus"}, true, "--bogus"},
      {{"--home", home_, "sync", "--fail", "write:0:5"}, true, "OP:N:CODE"},
      {{"--home", home_, "sync", "--fail", "nothing:1:5"}, true, "OP:N:CODE"},
      {{"--home", home_, "sync", "--type"}, true, "needs a value"},
      {{"--home", home_, "frobnicate"}, true, "unknown command"},
      {{"--home"}, true, "needs a value"},
      {{}, true, "no command"},
  };
  for (const Case& c : kCases) {
    Result r = Run(c.args, {}, c.with_stub);
    // The last argument identifies the case in failure messages; an empty argument list is shown
    // as "(none)".
    std::string what = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(2, r.status) << what << ": " << r.err;
    EXPECT_EQ("", r.out) << what;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << what << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << what << ": " << r.err;
  }
  // The broken store and device image must be left byte for byte as they were.
  EXPECT_EQ("BEGIN:VCALENDAR\n", ReadFile(tmp_ + "/bad-device/device.db"));
  EXPECT_EQ("not a store\n", ReadFile(tmp_ + "/bad-store/settings.txt"));
}

TEST_F(HotSyncTest, CommandLineFollowsTheUsualConventions) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;  // in standard output (status 0) or standard error
  };
  // Global options may stand before or after the command, in either the "--home DIR" or
  // "--home=DIR" form. "--json=yes" gives a value to a flag and is reported as "--json".
  // "--first-sync=-1" is read as -1 and then refused by its range.
  const std::vector<Case> kCases = {
      {{"--home=" + home_, "info"}, 0, "name: Stub Conduit\n"},
      {{"info", "--home=" + home_}, 0, "name: Stub Conduit\n"},
      {{"--version"}, 0, "hotsync 1.1\n"},
      {{"--help"}, 0, "Commands (hotsync COMMAND --help"},
      {{"sync", "--help"}, 0, "usage: hotsync [OPTIONS] sync [--type N]"},
      {{"settings", "--help"}, 0, "usage: hotsync [OPTIONS] settings list"},
      {{"info", "-h"}, 0, "usage: hotsync [OPTIONS] info\n"},
      {{"log", "--help"}, 0, "usage: hotsync [OPTIONS] log"},
      {{"--home", home_, "sync", "--first-sync", "7"},
       2,
       "--first-sync must be a decimal number from 0 to 2, not 7"},
      {{"--home", home_, "sync", "--first-sync=-1"}, 2, "from 0 to 2, not -1"},
      {{"--home", home_, "sync", "--type", "8"}, 2, "--type must be a decimal number from 0 to 7"},
      {{"--home", home_, "sync", "--type", "0x1"}, 2, "not 0x1"},
      {{"--home", home_, "sync", "--json=yes"}, 2, "sync: unknown option --json"},
      {{"--home", home_, "sync", "extra"}, 2, "unexpected argument extra"},
      {{"--bogus"}, 2, "unknown option --bogus"},
  };
  for (const Case& c : kCases) {
    Result r = Run(c.args);
    std::string what = c.args.back();
    EXPECT_EQ(c.status, r.status) << what << ": " << r.err;
    EXPECT_NE(std::string::npos, (c.status == 0 ? r.out : r.err).find(c.says))
        << what << ": " << r.out << r.err;
  }
  // Help per command, not the global help.
  EXPECT_EQ(std::string::npos, Run({"sync", "--help"}).out.find("Commands ("));
}

TEST_F(HotSyncTest, StoredNextSyncTypeOutOfRangeIsRefused) {
  ASSERT_EQ(0, Run({"--home", home_, "--user", "Ann", "info"}).status);
  SettingsKey root = nullptr;
  SettingsKey key = nullptr;
  // The store is changed directly through the settings library, bypassing the settings command's
  // checks, to put an out-of-range value where sync reads it.
  ASSERT_EQ(kSettingsOk, SettingsOpenStore((home_ + "/settings.txt").c_str(), &root));
  ASSERT_EQ(kSettingsOk, SettingsOpenKey(root, "HotSync/Users/Ann", 1, &key));
  ASSERT_EQ(kSettingsOk, SettingsSetNumber(key, "NextSyncType", 9));
  SettingsCloseKey(key);
  SettingsCloseStore(root);
  // The stored 9 lies outside 0 to 7, so sync stops with status 2 before the conduit runs.
  Result r = Run({"--home", home_, "sync"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("NextSyncType of Ann is 9, outside 0 to 7")) << r.err;
  EXPECT_EQ("(missing)", Prop("sync_type"));  // OpenConduit was not called
}

TEST_F(HotSyncTest, OutputThatCannotBeWrittenFailsTheCommand) {
  ASSERT_EQ(0, Run({"--home", home_, "info"}).status);
  const std::vector<std::vector<std::string>> kCommands = {
      {"info"}, {"settings", "list"}, {"settings", "get", "NumDays"}, {"--version"}};
  for (const auto& command : kCommands) {
    std::vector<std::string> args = {"--home", home_};
    args.insert(args.end(), command.begin(), command.end());
    // Writing to /dev/full fails, so each command, --version included, must answer 1 and say it
    // could not write.
    Result r = RunTo(args, {}, true, "/dev/full");
    EXPECT_EQ(1, r.status) << command.back();
    EXPECT_NE(std::string::npos, r.err.find("cannot write the output")) << r.err;
  }
}

// Writers that share a home do not undo each other's changes, whether the home is new or not.
TEST_F(HotSyncTest, ParallelSettingsWritersAllKeepTheirValue) {
  // Twenty hotsync processes start at once in the background on one new home, each setting its own
  // key. "|| echo failed" prints a line for any that exits non-zero, and "wait" keeps the pipe
  // open until all have ended.
  constexpr int kWriters = 20;
  std::string command;
  for (int i = 0; i < kWriters; ++i) {
    command += "env -u HOTSYNC_HOME " + ShellQuoted(bin_ + "/hotsync") + " --home " +
               ShellQuoted(home_) + " settings set Key" + std::to_string(i) + " value" +
               std::to_string(i) + " >/dev/null 2>>" + ShellQuoted(tmp_ + "/err") +
               " || echo failed & ";
  }
  command += "wait";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  char chunk[256];
  std::string failures;
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) failures.append(chunk, n);
  pclose(pipe);
  EXPECT_EQ("", failures) << ReadFile(tmp_ + "/err");
  Result r = Run({"--home", home_, "settings", "list"}, {}, false);
  for (int i = 0; i < kWriters; ++i) {
    std::string line = "Key" + std::to_string(i) + "=value" + std::to_string(i) + "\n";
    EXPECT_NE(std::string::npos, r.out.find(line)) << line;
  }
  // The defaults that the home's creation writes must survive the parallel writers too.
  EXPECT_NE(std::string::npos, r.out.find("NumDays=30\n"));
}

TEST_F(HotSyncTest, SettingsRefuseValuesTheConduitCannotRead) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  // Each text setting has a byte limit: HLLPath takes 49 bytes but not 50, and "/" plus 49 bytes
  // of Install is 50. Numbers run from 0 to 2147483647, so -1, hex and 2147483648 are refused. A
  // blank only warns in ScreenID but is refused in Install. A value of the wrong type is refused.
  const std::vector<Case> kCases = {
      {{"HLLPath", std::string(50, 'h')}, 2, "HLLPath holds at most 49 bytes"},
      {{"HLLPath", std::string(49, 'h')}, 0, ""},
      {{"ScreenID", std::string(20, 's')}, 2, "ScreenID holds at most 19 bytes"},
      {{"DriverPath", std::string(200, 'd')}, 2, "at most 199 bytes"},
      {{"UserID", std::string(40, 'u')}, 2, "at most 39 bytes"},
      {{"NumDays", "-1"}, 2, "NumDays must be a decimal number from 0 to 2147483647, not -1"},
      {{"NumDays", "0x1F"}, 2, "not 0x1F"},
      {{"NumDays", "2147483648"}, 2, "not 2147483648"},
      {{"DriverTimeLimit", "-5"}, 2, "from 0 to"},
      {{"HLLName", "7", "--number"}, 2, "HLLName is a text setting"},
      {{"NumDays", "7", "--text"}, 2, "NumDays is a number setting"},
      {{"ScreenID", "main screen"}, 0, "warning: ScreenID holds a blank"},
      {{"Install", "/media/my calendar.ics"}, 2, "Install cannot hold a blank"},
      {{"Install", "/" + std::string(49, 'i')}, 2, "Install holds at most 49 bytes"},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = {"--home", home_, "settings", "set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = Run(args, {}, false);
    EXPECT_EQ(c.status, r.status) << c.args[0] << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << c.args[0] << ": " << r.err;
  }
  // The refused values left the earlier ones in place, and the accepted ones were stored.
  Result r = Run({"--home", home_, "settings", "list"}, {}, false);
  EXPECT_NE(std::string::npos, r.out.find("NumDays=30\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("ScreenID=main screen\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("HLLPath=" + std::string(49, 'h') + "\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Install=\n")) << r.out;
}

TEST_F(HotSyncTest, SettingsNeedNoDeviceImage) {
  ASSERT_EQ(0, Run({"--home", home_, "info"}).status);
  // A broken image does not stop settings, which never open the device, but info opens it and
  // fails with status 2.
  test_support::WriteFile(home_ + "/device.db", "not an image");
  EXPECT_EQ(0, Run({"--home", home_, "settings", "set", "NumDays", "9"}, {}, false).status);
  Result r = Run({"--home", home_, "settings", "get", "NumDays"}, {}, false);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("9\n", r.out);
  EXPECT_EQ(2, Run({"--home", home_, "info"}).status);  // which does need it
}

TEST_F(HotSyncTest, EmptyOrCutStoreIsRefusedAndKept) {
  ASSERT_EQ(0, Run({"--home", home_, "info"}).status);
  std::string store = ReadFile(home_ + "/settings.txt");
  struct Case {
    std::string bytes;
    std::string says;
  };
  const Case kCases[] = {
      {"", "the file is empty"},
      {store.substr(0, store.find("NumDays=number:") + 17), "has no line end"},
      {store.substr(0, store.rfind("# end")), "the closing line"},
  };
  for (const Case& c : kCases) {
    test_support::WriteFile(home_ + "/settings.txt", c.bytes);
    Result r = Run({"--home", home_, "sync"});
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
    // A refused store must be left as it was, not rewritten.
    EXPECT_EQ(c.bytes, ReadFile(home_ + "/settings.txt"));
  }
}

TEST_F(HotSyncTest, LeftoverTempFilesOfAKilledHotSyncAreRemoved) {
  // The child exits at once and is waited for, so its process id belongs to no running process
  // when hotsync looks.
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  fs::create_directories(home_);
  std::string d = std::to_string(dead);
  std::string alive = std::to_string(getpid());
  // The files named after the ended process are removed. The one named after this test, which is
  // still running, must stay.
  for (const std::string& name : {"device.db.new-" + d, "settings.txt.tmp-" + d + "-Ab12Cd",
                                  "settings.txt.tmp-" + alive + "-Ab12Cd"}) {
    test_support::WriteFile(home_ + "/" + name, "half written");
  }
  ASSERT_EQ(0, Run({"--home", home_, "info"}).status);
  EXPECT_FALSE(fs::exists(home_ + "/device.db.new-" + d));
  EXPECT_FALSE(fs::exists(home_ + "/settings.txt.tmp-" + d + "-Ab12Cd"));
  EXPECT_TRUE(fs::exists(home_ + "/settings.txt.tmp-" + alive + "-Ab12Cd"));  // still writing
}

// Run by root in a home that another user owns, hotsync and handheld refuse to work there (status
// 2 and 1, naming both users), so that no file of the home becomes root's: the home is left as
// it was, and a new home is not made inside another user's folder.
TEST_F(HotSyncTest, AHomeOfAnotherUserIsRefused) {
  // Only root can give the home to another user, so the test is skipped for anyone else.
  if (geteuid() != 0) GTEST_SKIP() << "giving the home to another user needs root";
  constexpr uid_t kOther = 65534;
  ASSERT_EQ(0, Run({"--home", home_, "info"}).status);
  // lchown changes the links themselves, so the home and every entry in it belong to the other
  // user.
  ASSERT_EQ(0, lchown(home_.c_str(), kOther, kOther));
  for (const auto& entry : fs::recursive_directory_iterator(home_)) {
    ASSERT_EQ(0, lchown(entry.path().c_str(), kOther, kOther)) << entry.path();
  }
  // Path, owner, mode and, for regular files, content of every entry. Equal snapshots before and
  // after show that nothing was written, replaced or given to root.
  auto snapshot = [&] {
    std::string listing;
    for (const auto& entry : fs::recursive_directory_iterator(home_)) {
      struct stat st;
      lstat(entry.path().c_str(), &st);
      listing += entry.path().string() + " " + std::to_string(st.st_uid) + " " +
                 std::to_string(st.st_mode) + " " +
                 (S_ISREG(st.st_mode) ? ReadFile(entry.path().string()) : "") + "\n";
    }
    return listing;
  };
  const std::string before = snapshot();
  const std::string refusal = "which belongs to user 65534";
  const std::string runner = "but this runs as user 0 (root)";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"info"}, {"sync"}, {"settings", "set", "NumDays", "7"}, {"log"}}) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> words = {"--home", home_};
    words.insert(words.end(), args.begin(), args.end());
    Result r = Run(words);
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find(refusal)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(runner)) << r.err;
  }
  // The handheld program must refuse the same home too, with status 1 and the same refusal text.
  std::string handheld = ShellQuoted(bin_ + "/handheld") + " --home " + ShellQuoted(home_) +
                         " list 2>" + ShellQuoted(tmp_ + "/err");
  int raw = std::system(handheld.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
  EXPECT_NE(std::string::npos, ReadFile(tmp_ + "/err").find(refusal)) << ReadFile(tmp_ + "/err");
  EXPECT_EQ(before, snapshot());

  std::string inside = home_ + "/new";
  // A new home inside the other user's folder is refused before it is made.
  Result r = Run({"--home", inside, "info"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find(refusal)) << r.err;
  EXPECT_FALSE(fs::exists(inside));
}

// A sync killed while the conduit copied a file into the data folder leaves the copy
// ("<file>.tmp-<letters>"); the next sync, which holds the home's lock, removes it and nothing
// else.
TEST_F(HotSyncTest, LeftoverCopiesOfAKilledSyncAreRemovedFromTheDataFolder) {
  ASSERT_EQ(0, Run({"--home", home_, "--user", "u", "sync"}).status);
  const std::string data = home_ + "/users/u/";
  const std::vector<std::string> leftovers = {"extract.dat.tmp-Ab12Cd", "datebook.dat.tmp-9Zz0Qq",
                                              "datebook.bak.tmp-1234"};
  const std::vector<std::string> kept = {"notes.tmp-", "notes.tmp-a.b", "tmp-Ab12Cd"};
  for (const std::string& name : leftovers) test_support::WriteFile(data + name, "half");
  for (const std::string& name : kept) test_support::WriteFile(data + name, "mine");
  ASSERT_EQ(0, Run({"--home", home_, "--user", "u", "sync"}).status);
  for (const std::string& name : leftovers) EXPECT_FALSE(fs::exists(data + name)) << name;
  for (const std::string& name : kept) EXPECT_EQ("mine", ReadFile(data + name)) << name;
}

TEST_F(HotSyncTest, OneSyncAtATimeInAHome) {
  ASSERT_EQ(0, Run({"--home", home_, "info"}).status);
  // A sync that takes a while, in the background.
  std::string command = "env -u HOTSYNC_HOME STUB_SLEEP_MS=1500 " + ShellQuoted(bin_ + "/hotsync") +
                        " --conduit " + ShellQuoted(stub_) + " --home " + ShellQuoted(home_) +
                        " sync >/dev/null 2>&1 & echo $!";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  int first = 0;
  ASSERT_EQ(1, fscanf(pipe, "%d", &first));
  pclose(pipe);
  std::string holder = "pid " + std::to_string(first) + ",";
  // The loop polls the lock file for up to 200 × 5 ms = 1 s, until it starts with "pid <first>,".
  for (int i = 0; i < 200 && ReadFile(home_ + "/sync.lock").find(holder) != 0; ++i) usleep(5000);
  ASSERT_EQ(0u, ReadFile(home_ + "/sync.lock").find(holder));

  // With --wait 0 the second sync gives up at once: status 2, with the holder named, and the
  // conduit not called.
  Result r = Run({"--home", home_, "sync", "--wait", "0"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("another sync is running in this home (" + holder))
      << r.err;
  EXPECT_EQ("(missing)", Prop("sync_type"));
  // Waiting long enough, the second sync runs once the first has ended.
  r = Run({"--home", home_, "sync", "--wait", "20"});
  EXPECT_EQ(0, r.status) << r.err;
  // Afterwards the lock file no longer names the first process.
  EXPECT_NE(0u, ReadFile(home_ + "/sync.lock").find(holder));  // the second one held it last
}

TEST_F(HotSyncTest, LogTextReachesTheTerminalWithControlBytesEscaped) {
  // The ESC and BEL bytes in the stub's text reach the terminal escaped as \x1B and \x07.
  Result r = Run({"--home", home_, "sync"}, {"STUB_LOG=22 red\x1b[31m bell\x07 two\nlines"});
  EXPECT_EQ(0u, r.out.find("  22  red\\x1B[31m bell\\x07 two\n")) << r.out;
  // The log command shows the same from the log file, with the time.
  r = Run({"--home", home_, "log"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Z   22  red\\x1B[31m bell\\x07 two\n")) << r.out;
  // No raw ESC byte reaches standard output from the log command either.
  EXPECT_EQ(std::string::npos, r.out.find('\x1b'));
}

}  // namespace
