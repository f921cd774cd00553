// What of the emulated handheld survives a power cut. A child process works on the device image
// with the power-loss layer (tests/support/power_loss.h) and ends without closing it; the machine
// then loses every write that had not reached the disk. A session's writes may wait for the
// next desktop file change or the session's end, but never past them: every record listed as
// kept must be there, and the image must open undamaged whatever was lost.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/device/device_test_util.h"
#include "sdk/fault_points.h"
#include "tests/support/power_loss.h"

namespace {

class DeviceDurabilityTest : public DeviceTest {
 protected:
  // Runs `work` in a child with the layer on, then cuts the power; the image is open again after.
  void CutAfter(const std::function<void()>& work) {
    const std::string disk = dir_ + ".disk";
    char message[512] = "";
    DeviceCloseImage();
    ASSERT_EQ(0, PowerLossBegin(dir_.c_str(), disk.c_str(), message, sizeof message)) << message;
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      setenv(DBC_POWER_LOSS_ENV, disk.c_str(), 1);
      if (DeviceOpenImage(path_) != kDeviceOk) _exit(2);
      work();
      _exit(HasFailure() ? 3 : 0);  // the image is left open, as a power cut leaves it
    }
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(0, PowerLossRestore(dir_.c_str(), disk.c_str(), message, sizeof message)) << message;
    std::string error;
    ASSERT_EQ(kDeviceOk, DeviceOpenImage(path_, &error)) << "damaged by the cut: " << error;
  }

  static uint8_t OpenDatebook() {
    uint8_t handle = 0;
    EXPECT_EQ(kDeviceOk, DevOpenDatabase("DatebookDB", 0, &handle, kSyncOpenModeReadWrite));
    return handle;
  }
  static void BeginSession() {
    uint32_t session = 0;
    EXPECT_EQ(kDeviceOk, DevBeginSession(&session));
  }
  static bool Holds(const std::vector<std::string>& records, const std::string& data) {
    return std::any_of(records.begin(), records.end(), [&](const std::string& r) {
      return r.size() >= data.size() && r.compare(r.size() - data.size(), data.size(), data) == 0;
    });
  }
};

TEST_F(DeviceDurabilityTest, WhatTheDesktopMayRelyOnSurvivesAPowerCut) {
  struct Case {
    const char* name;
    std::function<void()> work;
    std::vector<std::string> kept;
  };
  const Case kCases[] = {
      {"a session's writes before a desktop file changes",
       [] {
         BeginSession();
         const uint8_t h = OpenDatebook();
         EXPECT_EQ(kDeviceOk, Write(h, 0, 0x40, 0, "first"));
         EXPECT_EQ(kDeviceOk, Write(h, 0, 0x40, 0, "second"));
         EXPECT_EQ(0, HsFaultPoint(HS_FAULT_FILE_SAVE));
         EXPECT_EQ(kDeviceOk, Write(h, 0, 0x40, 0, "after the save"));
       },
       {"before", "first", "second"}},
      {"a session that ended",
       [] {
         BeginSession();
         const uint8_t h = OpenDatebook();
         EXPECT_EQ(kDeviceOk, Write(h, 0, 0x40, 0, "first"));
         EXPECT_EQ(kDeviceOk, DevEndSession(1));
       },
       {"before", "first"}},
      {"a session cut before any file changed",
       [] {
         BeginSession();
         const uint8_t h = OpenDatebook();
         EXPECT_EQ(kDeviceOk, Write(h, 0, 0x40, 0, "first"));
       },
       {"before"}},
      {"the handheld's own edits, outside a session",
       [] {
         DeviceRecord record;
         record.data = {'e', 'd', 'i', 't'};
         EXPECT_EQ(kDeviceOk, DevicePutRecord("DatebookDB", &record));
       },
       {"before", "edit"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DeviceCloseImage();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::string error;
    ASSERT_EQ(kDeviceOk, DeviceCreateImage(path_, "Ann Smith", &error)) << error;
    ASSERT_EQ(kDeviceOk, DeviceOpenImage(path_, &error)) << error;
    CreateDatebook();
    ASSERT_EQ(kDeviceOk, Write(OpenDatebook(), 0, 0, 0, "before"));
    CutAfter(c.work);
    const std::vector<std::string> records = Records();
    for (const std::string& data : c.kept) EXPECT_TRUE(Holds(records, data)) << data;
  }
}

// The host records from the last desktop whether this handheld synchronised with it: that answer
// must hold after a power cut even when the session never ended (the link was lost).
TEST_F(DeviceDurabilityTest, TheLastDesktopTheHostReadSurvivesAPowerCut) {
  CreateDatebook();
  CutAfter([] {
    DeviceSetDesktopId("desk-1");
    BeginSession();
    EXPECT_EQ(kDeviceOk, DevClearSyncFlags(OpenDatebook()));
    std::string id;
    EXPECT_EQ(kDeviceOk, DeviceGetLastDesktopId(&id));
    EXPECT_EQ("desk-1", id);
  });
  std::string id;
  EXPECT_EQ(kDeviceOk, DeviceGetLastDesktopId(&id));
  EXPECT_EQ("desk-1", id);
}

}  // namespace
