// One synchronisation through RunOpenConduit with the fake OS services: the order of the steps,
// the files they leave, the driver runs and the log lines.
#include "conduit/entry/open_conduit.h"

#include <stdlib.h>
#include <time.h>

#include <limits>
#include <string>
#include <vector>

#include "conduit/entry/entry_test_util.h"
#include "conduit/entry/host_driver.h"
#include "conduit/resources/string_table.h"
#include "conduit/result_codes.h"
#include "sdk/sync_manager.h"

namespace {

using entry_test::Err;
using entry_test::kKey;
using entry_test::Line;
using entry_test::LogLines;
using entry_test::ReadFile;
using entry_test::WriteFile;

// RunOpenConduit's fail lambda logs this line after every failing step, so each failure case below
// expects it last, after the step's own line.
const Line kFailed = Err("Datebook Synchronization Failed");
// What the conduit logs when a driver failed by its exit code and left no reason.
constexpr char kNoReason[] =
    "The Host Driver failed without writing its reason to conderr.txt (a full disk keeps it from "
    "writing one); hotsync's error output may show its messages. Date Book";
using test_support::kMissing;

// What the test monitor saw, kept after it is destroyed.
struct MonitorTrace {
  // Counts factory calls, including MakeNoMonitor's null answer, so a test can tell "never made"
  // apart from "made and dropped".
  int created = 0;
  int destroyed = 0;
  // Counts RunSync calls; it stays 0 when Execute stops before its sync loop, or when
  // RunOpenConduit fails before calling Execute.
  int runs = 0;
  // Copied from the monitor in its destructor, so the window that RunOpenConduit set is still
  // readable after the monitor is gone.
  int32_t window_start = 0;
  int32_t window_end = 0;
  // Execute's answer when it reaches RunSync; RunOpenConduit returns a non-zero value of it as its
  // own result.
  int32_t run_result = kOk;  // what RunSync answers
};
// Reset in each fixture constructor; tests that loop over cases inside one test share it across
// those cases.
MonitorTrace g_trace;

// Inherits the real constructors and overrides only the sync step, so Execute's checks before that
// step still run against the fake handheld.
class CTestMonitor : public CProfsMonitor {
 public:
  using CProfsMonitor::CProfsMonitor;
  // RunOpenConduit destroys the monitor through the fail lambda or its final reset before it
  // returns, so recording here captures the window even on runs that fail after the extract.
  ~CTestMonitor() override {
    ++g_trace.destroyed;
    g_trace.window_start = window_start();
    g_trace.window_end = window_end();
  }
  // Touches nothing on the handheld; the chosen code stands for the sync's whole outcome.
  int32_t RunSync() override {
    ++g_trace.runs;
    return g_trace.run_result;
  }
};

// Matches MonitorFactory, so it can replace NewProfsMonitor through RunOpenConduit's last
// parameter.
std::unique_ptr<CProfsMonitor> MakeTestMonitor(const HotSyncProps& props, ModuleInstance module,
                                               COsServices& os) {
  ++g_trace.created;
  return std::make_unique<CTestMonitor>(props, module, os);
}

// Stands for a failed allocation: RunOpenConduit then answers kOk before any driver run and logs
// nothing.
std::unique_ptr<CProfsMonitor> MakeNoMonitor(const HotSyncProps&, ModuleInstance, COsServices&) {
  ++g_trace.created;
  return nullptr;
}

// Each test runs against a scratch data folder and fake OS services that start with working
// settings.
class OpenConduitTest : public ::testing::Test {
 protected:
  // props_ reads dir_ and os_, which works only because both are declared, and so constructed,
  // before props_.
  OpenConduitTest() : props_(entry_test::MakeProps(os_, dir_.DataFolder())) {
    g_trace = MonitorTrace();
    entry_test::SetWorkingSettings(os_);
    // Starts a fresh log run, so LogLines shows only what this test's calls wrote.
    entry_test::StartLogRun();
  }

  // A non-null context is needed; with a null one, RunOpenConduit returns at once.
  int32_t Run() { return RunWithContext(&context_); }
  int32_t RunWithContext(void* context) {
    return RunOpenConduit(os_, ConduitModuleInstance(), context, props_, MakeTestMonitor);
  }
  std::string Data(const std::string& name) const { return dir_.Data(name); }
  // The second word of each launched command line is the driver verb (extract, update or install),
  // so this gives the order of driver runs; at(1) throws if a command has fewer words.
  std::vector<std::string> Commands() const {
    std::vector<std::string> words;
    for (const auto& launch : os_.launches) {
      words.push_back(SplitCommandLine(launch.command_line.c_str()).at(1));
    }
    return words;
  }
  // The second Script field is the exit code reported as "Host Communication Error"; scripts are
  // used one per launch, in order.
  void FailNextRun(int32_t exit_code) {
    os_.scripts.push_back(CFakeOsServices::Script{0, exit_code, 0});
  }
  // A default script behaves like a launch with no script queued, which succeeds; queuing it lets
  // a later FailNextRun hit the second launch.
  void SucceedNextRun() { os_.scripts.push_back(CFakeOsServices::Script{}); }

  entry_test::CScratchFolder dir_;
  CFakeOsServices os_;
  HotSyncProps props_;
  int context_ = 0;
};

TEST_F(OpenConduitTest, NullHostContextTouchesNothing) {
  // With this value gone, reading the settings would log an error, so the empty log proves they
  // were never read.
  os_.EraseValue(kKey, "DriverPath");  // would be logged if the settings were read
  WriteFile(Data("update.dat"), "pending");
  EXPECT_EQ(kOk, RunWithContext(nullptr));
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(os_.launches.empty());
  EXPECT_EQ(0, g_trace.created);
  // The pending update keeps its content, so it was neither applied nor deleted.
  EXPECT_EQ("pending", ReadFile(Data("update.dat")));
}

TEST_F(OpenConduitTest, SettingsFailureEndsWithTheFailedLine) {
  os_.EraseValue(kKey, "HLLPath");
  EXPECT_EQ(kOk, Run());
  // ReadConduitSettings writes its own line; RunOpenConduit adds only the closing line.
  EXPECT_EQ((std::vector<Line>{Err("Unable to read HLLPath in registry. Date Book"), kFailed}),
            LogLines());
  EXPECT_TRUE(os_.launches.empty());
}

TEST_F(OpenConduitTest, FailedExtractLeavesExtractAndUpdateFilesUntouched) {
  WriteFile(Data("extract.dat"), "last extract");
  // RunOpenConduit deletes conderr.txt before each extract, so the stale text cannot be mistaken
  // for this run's reason.
  WriteFile(Data("conderr.txt"), "stale text of an earlier run");
  os_.scripts.push_back(CFakeOsServices::Script{0, 3, 0});
  EXPECT_EQ(kOk, Run());
  EXPECT_EQ((std::vector<Line>{Err("Host Communication Error = 3"), Err(kNoReason), kFailed}),
            LogLines());
  EXPECT_EQ(std::vector<std::string>{"extract"}, Commands());
  // The copy to extract.dat comes only after a successful extract, so a failed one keeps the
  // previous copy.
  EXPECT_EQ("last extract", ReadFile(Data("extract.dat")));
  EXPECT_EQ(kMissing, ReadFile(Data("update.dat")));
  // The error file of an earlier run was removed before the extract, so it is not logged.
  EXPECT_EQ(kMissing, ReadFile(Data("conderr.txt")));
  // The monitor is made and given its window before the extract, so a failing extract still
  // creates and destroys one, though it never runs.
  EXPECT_EQ(1, g_trace.created);
  EXPECT_EQ(1, g_trace.destroyed);
  EXPECT_EQ(0, g_trace.runs);
}

TEST_F(OpenConduitTest, ExtractCommandAndEnvironment) {
  os_.SetTextValue(kKey, "HLLPath", "C:\\HLL\\");
  // Exit code 1 fails the extract, which ends the run before the monitor's Execute.
  os_.scripts.push_back(CFakeOsServices::Script{0, 1, 0});  // stop after the extract
  Run();
  ASSERT_EQ(1u, os_.launches.size());
  // The words are the driver path, verb, short data folder, desktop file name, user ID, NumDays,
  // screen ID and HLL name.
  EXPECT_EQ("/opt/drv/hostdrv extract " + dir_.DataFolder() + " datebook.dat jdoe 30 SCR1 HOSTCAL",
            os_.launches[0].command_line);
  // One trailing backslash is dropped; the zero fill ends the block with two NUL bytes.
  EXPECT_EQ(std::string("PATH=C:\\HLL;\0\0", 14), os_.launches[0].raw_environment);
}

// The conduit's own time zone reaches the driver beside PATH, so that both read the exchange
// file's local times in one zone; one that does not fit the block fails the run before the
// driver starts.
TEST_F(OpenConduitTest, TheTimeZoneReachesTheDriver) {
  os_.SetTextValue(kKey, "HLLPath", "C:\\HLL");
  os_.has_time_zone = true;
  os_.time_zone = "Asia/Tokyo";
  os_.scripts.push_back(CFakeOsServices::Script{0, 1, 0});
  Run();
  ASSERT_EQ(1u, os_.launches.size());
  // Length 28: "PATH=C:\HLL;" is 12 bytes plus its NUL makes 13, "TZ=Asia/Tokyo" is 13 plus its
  // NUL makes 27, and the zero fill adds the final NUL.
  EXPECT_EQ(std::string("PATH=C:\\HLL;\0TZ=Asia/Tokyo\0\0", 28), os_.launches[0].raw_environment);

  os_.launches.clear();
  // The block needs 13 + 3 + 190 + 1 = 207 bytes, plus one for the final NUL, more than
  // kEnvironmentSize, so BuildDriverEnvironment refuses it.
  os_.time_zone = std::string(190, 'x');
  entry_test::StartLogRun();
  Run();
  EXPECT_TRUE(os_.launches.empty());
  EXPECT_EQ(Err("The Host Driver environment is too long. Date Book"), LogLines().at(0));
}

// Which name reaches the driver as the host user ID.
TEST_F(OpenConduitTest, HostUserId) {
  // Each case gets its own fake OS services, so one case's launches, scripts and settings cannot
  // leak into the next.
  struct Case {
    const char* name;
    int32_t user_mode;
    const char* user_id;  // null: value missing
    std::string user_name;
    const char* expected;  // null: refused
  };
  const Case kCases[] = {
      {"UserID set", 0, "jdoe", "Jane", "jdoe"},
      {"UserID empty", 0, "", "Jane", "Jane"},
      {"UserMode 1 ignores UserID", 1, "jdoe", "Jane", "Jane"},
      {"UserMode 1 without UserID", 1, nullptr, "Jane", "Jane"},
      {"39-character user name", 1, nullptr, std::string(39, 'u'),
       "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu"},
      {"40-character user name", 1, nullptr, std::string(40, 'u'), nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CFakeOsServices os;
    entry_test::SetWorkingSettings(os);
    os.SetNumberValue(kKey, "UserMode", static_cast<uint32_t>(c.user_mode));
    if (c.user_id) {
      os.SetTextValue(kKey, "UserID", c.user_id);
    } else {
      os.EraseValue(kKey, "UserID");
    }
    os.scripts.push_back(CFakeOsServices::Script{0, 1, 0});
    HotSyncProps props = entry_test::MakeProps(os, dir_.DataFolder());
    // Writes the case's name into the fixed-size props field; snprintf always ends it with a
    // terminator, so PropsText accepts it.
    snprintf(props.user_name, sizeof props.user_name, "%s", c.user_name.c_str());
    entry_test::StartLogRun();
    EXPECT_EQ(0, RunOpenConduit(os, ConduitModuleInstance(), &context_, props, MakeTestMonitor));
    if (c.expected == nullptr) {
      EXPECT_TRUE(os.launches.empty());
      EXPECT_EQ((std::vector<Line>{Err("The HotSync user name is longer than the 39 characters of "
                                       "a host user ID; set UserID in the conduit's settings. "
                                       "Date Book"),
                                   kFailed}),
                LogLines());
    } else {
      ASSERT_EQ(1u, os.launches.size());
      // Word 4 of the extract command line is the user ID that RunOpenConduit chose.
      EXPECT_EQ(c.expected, SplitCommandLine(os.launches[0].command_line.c_str()).at(4));
    }
  }
}

// With update.dat present and no update.run, RunOpenConduit applies the update without an extract
// and returns before making a monitor.
TEST_F(OpenConduitTest, PendingUpdateIsRetriedAlone) {
  WriteFile(Data("update.dat"), "0000");
  EXPECT_EQ(kOk, Run());
  EXPECT_EQ(std::vector<std::string>{"update"}, Commands());
  EXPECT_EQ("/opt/drv/hostdrv update " + dir_.DataFolder() + " update.dat jdoe 0 SCR1 HOSTCAL",
            os_.launches[0].command_line);
  EXPECT_EQ(kMissing, ReadFile(Data("update.dat")));
  EXPECT_TRUE(LogLines().empty());
  EXPECT_EQ(0, g_trace.created);  // the handheld is not touched
}

// Unlike the extract path, the pending-update path does not delete conderr.txt first, so text
// already there is logged as the failure's reason.
TEST_F(OpenConduitTest, FailedRetryKeepsTheUpdateFileAndLogsAnOldErrorFile) {
  WriteFile(Data("update.dat"), "0000");
  WriteFile(Data("conderr.txt"), "host down");
  FailNextRun(3);
  EXPECT_EQ(kOk, Run());
  EXPECT_EQ((std::vector<Line>{Err("Host Communication Error = 3"), Err("host down"), kFailed}),
            LogLines());
  // ApplyUpdate deletes the update file only after the driver succeeds, so the next call retries
  // it.
  EXPECT_EQ("0000", ReadFile(Data("update.dat")));
  EXPECT_EQ(0, g_trace.created);
}

TEST_F(OpenConduitTest, InstallRunsFirstThenIsReset) {
  os_.SetTextValue(kKey, "Install", "/media/setup");
  WriteFile(Data("update.dat"), "0000");
  EXPECT_EQ(kOk, Run());
  // The install runs before the pending update is handled, and a successful run then clears the
  // Install setting.
  EXPECT_EQ((std::vector<std::string>{"install", "update"}), Commands());
  EXPECT_EQ("/opt/drv/hostdrv install " + dir_.DataFolder() + " /media/setup dummy 0 XXX HOSTCAL",
            os_.launches[0].command_line);
  EXPECT_EQ("", os_.TextValue(kKey, "Install"));
  // The expected sleeps show a pause after the install run before the update's driver run.
  EXPECT_EQ((std::vector<uint32_t>{kDriverPollMs, kInstallPauseMs, kDriverPollMs}), os_.sleeps);
}

TEST_F(OpenConduitTest, InstallFailures) {
  struct Case {
    const char* name;
    bool driver_fails;
    bool reset_fails;
    std::vector<Line> lines;
  };
  const std::vector<Case> kCases = {
      {"driver fails", true, false, {Err("Host Communication Error = 7"), Err(kNoReason), kFailed}},
      {"reset fails",
       false,
       true,
       {Err("Unable to reset Install key in registry. Date Book"), kFailed}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CFakeOsServices os;
    entry_test::SetWorkingSettings(os);
    os.SetTextValue(kKey, "Install", "/media/setup");
    // Makes the reset of the Install value fail after a successful install run.
    os.fail_set_value = c.reset_fails;
    os.scripts.push_back(CFakeOsServices::Script{0, c.driver_fails ? 7 : 0, 0});
    HotSyncProps props = entry_test::MakeProps(os, dir_.DataFolder());
    entry_test::StartLogRun();
    EXPECT_EQ(kOk, RunOpenConduit(os, ConduitModuleInstance(), &context_, props, MakeTestMonitor));
    EXPECT_EQ(c.lines, LogLines());
    EXPECT_EQ(1u, os.launches.size());
    // When the driver fails, the reset is never reached; when the reset fails, the old value
    // stays; either way the next call asks for the install again.
    EXPECT_EQ("/media/setup", os.TextValue(kKey, "Install"));  // the request stands
    const std::vector<uint32_t> sleeps =
        c.driver_fails ? std::vector<uint32_t>{kDriverPollMs}
                       : std::vector<uint32_t>{kDriverPollMs, kInstallPauseMs};
    EXPECT_EQ(sleeps, os.sleeps);
  }
}

// FlushBackup drops the backup with its category list and a pending update before anything
// else, so a full synchronisation follows.
TEST_F(OpenConduitTest, FlushBackupDiscardsAPendingUpdate) {
  os_.SetNumberValue(kKey, "FlushBackup", 1);
  WriteFile(Data("datebook.bak"), "0000");
  WriteFile(Data("datebook.cat"), "list");
  WriteFile(Data("update.dat"), "0000");
  // The update file was deleted by the flush, so the first driver run is an extract, not an
  // update.
  FailNextRun(1);  // stop after the extract
  Run();
  EXPECT_EQ(kMissing, ReadFile(Data("datebook.bak")));
  EXPECT_EQ(kMissing, ReadFile(Data("datebook.cat")));
  EXPECT_EQ(kMissing, ReadFile(Data("update.dat")));
  EXPECT_EQ(0u, os_.NumberValue(kKey, "FlushBackup"));
  EXPECT_EQ(std::vector<std::string>{"extract"}, Commands());
}

TEST_F(OpenConduitTest, FlushBackupResetFailureStopsTheRun) {
  os_.SetNumberValue(kKey, "FlushBackup", 1);
  // Makes ResetFlushBackup fail; the deletions before it have already happened, which the missing
  // backup shows.
  os_.fail_open_for_write = true;
  WriteFile(Data("datebook.bak"), "0000");
  EXPECT_EQ(kOk, Run());
  EXPECT_EQ((std::vector<Line>{Err("Unable to open conduit registry key. Date Book"), kFailed}),
            LogLines());
  EXPECT_EQ(kMissing, ReadFile(Data("datebook.bak")));
  EXPECT_TRUE(os_.launches.empty());
}

TEST_F(OpenConduitTest, MonitorThatCannotBeMadeEndsQuietly) {
  EXPECT_EQ(kOk, RunOpenConduit(os_, ConduitModuleInstance(), &context_, props_, MakeNoMonitor));
  EXPECT_EQ(1, g_trace.created);
  EXPECT_TRUE(os_.launches.empty());
  EXPECT_TRUE(LogLines().empty());
}

// Inputs that would overflow a buffer or name a file outside the data folder are refused.
TEST_F(OpenConduitTest, UnsafePropsAreRefused) {
  struct Case {
    const char* name;
    void (*spoil)(HotSyncProps*);
    const char* line;
  };
  // Each case spoils a copy of props_, so no case carries another's damage.
  const Case kCases[] = {
      {"data folder of 200 characters",
       [](HotSyncProps* p) { snprintf(p->data_folder, 256, "/%0198d/", 0); },
       "Unable to get the short form of the data folder (at most 199 characters). Date Book"},
      {"data folder without an end",
       [](HotSyncProps* p) { memset(p->data_folder, 'd', sizeof p->data_folder); },
       "The HotSync Manager passed a name or folder without an end. Date Book"},
      {"user name without an end",
       [](HotSyncProps* p) { memset(p->user_name, 'u', sizeof p->user_name); },
       "The HotSync Manager passed a name or folder without an end. Date Book"},
      {"local file name with a folder",
       [](HotSyncProps* p) { snprintf(p->local_file_name, 256, "../escape.dat"); },
       "The desktop file name is not a plain file name. Date Book"},
      {"empty local file name", [](HotSyncProps* p) { p->local_file_name[0] = '\0'; },
       "The desktop file name is not a plain file name. Date Book"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HotSyncProps props = props_;
    c.spoil(&props);
    entry_test::StartLogRun();
    os_.launches.clear();
    EXPECT_EQ(kOk, RunOpenConduit(os_, ConduitModuleInstance(), &context_, props, MakeTestMonitor));
    EXPECT_EQ((std::vector<Line>{Err(c.line), kFailed}), LogLines());
    EXPECT_TRUE(os_.launches.empty());
  }
}

TEST_F(OpenConduitTest, MonitorGetsTheWindowOfToday) {
  // ComputeSyncWindow works on the process's local calendar, so the zone must be set before the
  // run.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  os_.now = 1700000000;  // 14 November 2023, 23:13:20 in Berlin
  // The window is set before the extract, so a failed extract still records it at destruction.
  FailNextRun(1);
  Run();
  EXPECT_EQ(1699916400, g_trace.window_start);  // 00:00 in Berlin
  // 30 is NumDays from the working settings; a day with no clock change has 86400 seconds.
  EXPECT_EQ(1699916400 + 30 * 86400, g_trace.window_end);
}

// --- With a handheld connected, so that the monitor's Execute reaches its sync loop ---

class OpenConduitSyncTest : public OpenConduitTest {
 protected:
  // The CHandheld fixture lets the real Execute get past its handheld checks and reach RunSync.
  OpenConduitSyncTest() : handheld_(dir_) {
    // What the driver's extract leaves; the fake process runner writes no files itself.
    WriteFile(Data("datebook.dat"), "0000");
  }
  entry_test::CHandheld handheld_;
};

TEST_F(OpenConduitSyncTest, SuccessfulRunAppliesAndRemovesTheUpdateFile) {
  EXPECT_EQ(kOk, Run());
  EXPECT_EQ((std::vector<std::string>{"extract", "update"}), Commands());
  EXPECT_EQ("/opt/drv/hostdrv update " + dir_.DataFolder() + " update.dat jdoe 0 SCR1 HOSTCAL",
            os_.launches[1].command_line);
  EXPECT_EQ(1, g_trace.runs);
  EXPECT_EQ(1, g_trace.destroyed);
  // RunOpenConduit copies the desktop file to extract.dat after the extract, before the monitor
  // runs.
  EXPECT_EQ("0000", ReadFile(Data("extract.dat")));
  // The monitor left the desktop file, so RunOpenConduit renamed it to update.dat, which the
  // applied update then deleted.
  EXPECT_EQ(kMissing, ReadFile(Data("datebook.dat")));
  EXPECT_EQ(kMissing, ReadFile(Data("update.dat")));
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(OpenConduitSyncTest, FailedUpdateKeepsTheUpdateFileForTheNextRun) {
  SucceedNextRun();
  FailNextRun(3);
  EXPECT_EQ(kOk, Run());
  EXPECT_EQ((std::vector<Line>{Err("Host Communication Error = 3"), Err(kNoReason), kFailed}),
            LogLines());
  EXPECT_EQ("0000", ReadFile(Data("update.dat")));
  EXPECT_EQ(kMissing, ReadFile(Data("datebook.dat")));

  // MarkUpdateStarted saves an empty table before the driver starts; it stays because the update
  // failed.
  EXPECT_EQ("0000", ReadFile(Data("update.run")));  // the update had started

  // The next call does not synchronise: it reads what the host holds (the failed update may have
  // reached it in part) and retries the update.
  entry_test::StartLogRun();
  os_.launches.clear();
  WriteFile(Data("datebook.dat"), "0000");  // what the extract leaves: an empty host calendar
  // With both update.dat and update.run present, the call extracts, drops additions the host
  // already holds, deletes the desktop file and applies the update, without making a monitor.
  EXPECT_EQ(kOk, Run());
  EXPECT_EQ((std::vector<std::string>{"extract", "update"}), Commands());
  // Still 1 from the first call: the second call makes no monitor.
  EXPECT_EQ(1, g_trace.runs);
  EXPECT_EQ(kMissing, ReadFile(Data("update.dat")));
  EXPECT_EQ(kMissing, ReadFile(Data("update.run")));
  EXPECT_EQ(kMissing, ReadFile(Data("datebook.dat")));
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(OpenConduitSyncTest, FailedSyncAnswersItsCodeAndKeepsTheDesktopFile) {
  g_trace.run_result = kErrLoadDesktop;
  EXPECT_EQ(kErrLoadDesktop, Run());
  // A non-zero Execute result takes the fail lambda, which adds only the closing line.
  EXPECT_EQ(std::vector<Line>{kFailed}, LogLines());
  EXPECT_EQ(std::vector<std::string>{"extract"}, Commands());
  // No move to update.dat happens after a failed sync, so the extracted desktop file stays.
  EXPECT_EQ("0000", ReadFile(Data("datebook.dat")));
  EXPECT_EQ(kMissing, ReadFile(Data("update.dat")));
  EXPECT_EQ(1, g_trace.destroyed);
}

// Sync types that this conduit does not synchronise: the extract still runs and is copied, the
// monitor answers its code, and nothing reaches the host.
TEST_F(OpenConduitSyncTest, SyncTypesNotSynchronised) {
  struct Case {
    int32_t sync_type;
    int32_t result;
  };
  const Case kCases[] = {{4, kErrNotProvided},         {5, kErrNotProvided},
                         {7, kErrNotProvided},         {6, kErrSyncTypeUnsupported},
                         {8, kErrSyncTypeUnsupported}, {-1, kErrSyncTypeUnsupported}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sync_type);
    // Removing the copy makes each case prove that its own run copied the extract again.
    std::filesystem::remove(Data("extract.dat"));
    os_.launches.clear();
    entry_test::StartLogRun();
    props_.sync_type = c.sync_type;
    // The real factory is used, so the real monitor's Execute chooses the code for each sync type.
    EXPECT_EQ(c.result,
              RunOpenConduit(os_, ConduitModuleInstance(), &context_, props_, NewProfsMonitor));
    EXPECT_EQ(std::vector<std::string>{"extract"}, Commands());
    EXPECT_EQ("0000", ReadFile(Data("extract.dat")));
    EXPECT_EQ("0000", ReadFile(Data("datebook.dat")));
    EXPECT_EQ(std::vector<Line>{kFailed}, LogLines());
  }
}

TEST_F(OpenConduitSyncTest, UnreadableSystemInformationAnswersItsCode) {
  // Reading the handheld's system information fails, so Execute answers that code before reaching
  // RunSync.
  DeviceFailCall(kDeviceOpReadSystemInfo, 1, kDeviceErrLinkLost);
  EXPECT_EQ(kDeviceErrLinkLost, Run());
  EXPECT_EQ(0, g_trace.runs);
  EXPECT_EQ(std::vector<Line>{kFailed}, LogLines());
}

// --- Files that cannot be deleted, copied or moved ---

// A pending update in a folder where it cannot be deleted is not applied: once applied it would
// stay and be applied again at every sync.
TEST_F(OpenConduitTest, PendingUpdateThatCannotBeDeletedIsNotApplied) {
  const Line kNotDeletable =
      Err("update.dat cannot be deleted once applied (is the data folder read-only?); it was not "
          "applied, so that it is not applied twice. Date Book");
  WriteFile(Data("update.dat"), "0000");
  // The CanDeleteFile check fails, so ApplyUpdate refuses before marking update.run or starting
  // the driver.
  os_.FailFileOperation(CFakeOsServices::kCanDeleteCheck, "update.dat");
  os_.FailFileOperation(HS_FAULT_FILE_DELETE, "update.dat");
  // Two runs show that the refusal repeats while the folder stays that way, and the file is never
  // applied.
  for (int run = 0; run < 2; ++run) {
    entry_test::StartLogRun();
    EXPECT_EQ(kOk, Run());
    EXPECT_EQ((std::vector<Line>{kNotDeletable, kFailed}), LogLines());
    EXPECT_TRUE(os_.launches.empty());
    EXPECT_EQ("0000", ReadFile(Data("update.dat")));
  }
  // With the faults gone, the same pending file is applied once and deleted.
  os_.ClearFileFaults();
  entry_test::StartLogRun();
  EXPECT_EQ(kOk, Run());
  EXPECT_EQ(std::vector<std::string>{"update"}, Commands());
  EXPECT_EQ(kMissing, ReadFile(Data("update.dat")));
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(OpenConduitTest, AppliedUpdateThatCannotBeDeletedFailsTheRun) {
  WriteFile(Data("update.dat"), "0000");
  // Only the delete fails; the CanDeleteFile check still passes, so the driver runs and the
  // failure shows only afterward.
  os_.FailFileOperation(HS_FAULT_FILE_DELETE, "update.dat");
  EXPECT_EQ(kOk, Run());
  EXPECT_EQ(std::vector<std::string>{"update"}, Commands());
  EXPECT_EQ((std::vector<Line>{Err("The Host Driver applied update.dat, but it cannot be deleted; "
                                   "delete it before the next HotSync, which would apply it "
                                   "again. Date Book"),
                               kFailed}),
            LogLines());
}

// A FlushBackup that cannot delete the pending update must not go on to apply it.
TEST_F(OpenConduitTest, FlushBackupThatCannotDeleteFailsTheRun) {
  os_.SetNumberValue(kKey, "FlushBackup", 1);
  WriteFile(Data("update.dat"), "0000");
  // The flush cannot delete update.dat, so RunOpenConduit fails before ResetFlushBackup and before
  // ApplyUpdate could apply the discarded update.
  os_.FailFileOperation(HS_FAULT_FILE_DELETE, "update.dat");
  EXPECT_EQ(kOk, Run());
  EXPECT_EQ((std::vector<Line>{Err("Unable to delete the backup file, its category list or "
                                   "update.dat for FlushBackup. Date Book"),
                               kFailed}),
            LogLines());
  EXPECT_TRUE(os_.launches.empty());
  EXPECT_EQ(1u, os_.NumberValue(kKey, "FlushBackup"));  // the request stands
}

TEST_F(OpenConduitSyncTest, FailedCopyToTheExtractFileFailsTheRun) {
  // The extract succeeded but its copy failed, so RunOpenConduit stops before Execute.
  os_.FailFileOperation(HS_FAULT_FILE_COPY, "extract.dat");
  EXPECT_EQ(kOk, Run());
  EXPECT_EQ((std::vector<Line>{Err("Unable to copy the desktop file to extract.dat. Date Book"),
                               kFailed}),
            LogLines());
  EXPECT_EQ(std::vector<std::string>{"extract"}, Commands());
  EXPECT_EQ(0, g_trace.runs);
}

TEST_F(OpenConduitSyncTest, FailedMoveToTheUpdateFileFailsTheRun) {
  // The sync ran, but the desktop file could not become update.dat, so no update run follows.
  os_.FailFileOperation(HS_FAULT_FILE_RENAME, "update.dat");
  EXPECT_EQ(kOk, Run());
  EXPECT_EQ((std::vector<Line>{Err("Unable to rename the desktop file to update.dat. Date Book"),
                               kFailed}),
            LogLines());
  EXPECT_EQ(std::vector<std::string>{"extract"}, Commands());
  EXPECT_EQ("0000", ReadFile(Data("datebook.dat")));
}

TEST_F(OpenConduitTest, DriverTimeLimitSettingReachesTheDriver) {
  // The limit is in seconds: min(2, 4294967) * 1000 gives 2000 ms, and the cap 4294967 * 1000 =
  // 4294967000 still fits in 32 unsigned bits.
  os_.SetNumberValue(kKey, "DriverTimeLimit", 2);
  // The third field keeps the fake driver running past the limit, so the driver kills it once.
  os_.scripts.push_back(CFakeOsServices::Script{0, 0, 1000000});
  EXPECT_EQ(kOk, Run());
  EXPECT_EQ(1u, os_.kills.size());
  EXPECT_EQ(8u, os_.sleeps.size());  // 2 seconds of 250 ms checks
  EXPECT_EQ(kFailed, LogLines().back());
}

// Runs ComputeSyncWindow directly, without a run of the conduit.
TEST(SyncWindowTest, RunsFromMidnightToMidnightOnTheLocalCalendar) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  struct Case {
    const char* name;
    int32_t now;
    int32_t num_days;
    int32_t start;
    int64_t end;
  };
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  const Case kCases[] = {
      {"ordinary day", 1700000000, 30, 1699916400, 1699916400 + 30 * 86400},
      {"NumDays 0", 1700000000, 0, 1699916400, 1699916400},
      // 26 March 2023, 12:00 CEST: the day began at 00:00 CET and has 23 hours.
      {"after the spring change", 1679824800, 1, 1679785200, 1679785200 + 23 * 3600},
      // 29 October 2023, 12:00 CET: the day began at 00:00 CEST and has 25 hours.
      {"after the autumn change", 1698577200, 2, 1698530400, 1698530400 + (25 + 24) * 3600},
      {"end beyond 2038 is held at the limit", 1700000000, 100000, 1699916400, kMax},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int32_t start = 0, end = 0;
    ComputeSyncWindow(c.now, c.num_days, &start, &end);
    EXPECT_EQ(c.start, start);
    EXPECT_EQ(c.end, end);
  }
}

// Names of at least three characters have their last three replaced by "bak"; the two shorter
// names keep all their characters and get "bak" added, with a dot only where the name has none at
// its end.
TEST(BackupFileNameTest, ReplacesTheLastThreeCharacters) {
  EXPECT_EQ("datebook.bak", BackupFileName("datebook.dat"));
  EXPECT_EQ("datebook.dbak", BackupFileName("datebook.ddat"));
  EXPECT_EQ("abak", BackupFileName("abcd"));
  EXPECT_EQ("ab.bak", BackupFileName("ab"));
  EXPECT_EQ("a.bak", BackupFileName("a."));
}

}  // namespace
