// The fault points in front of the conduit's file writes: each write passes its own point first,
// a point that answers an error stops the write before anything changes, and a write that is no
// operation passes none.
#include "conduit/platform/fault_point_os_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conduit/format/profs_table.h"
#include "conduit/platform/fake_os_services.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_points;
int32_t g_answer = 0;

int32_t RecordingFaultPoint(const char* operation) {
  g_points.push_back(operation);
  return g_answer;
}

TEST(FaultPointOsTest, EachFileWritePassesItsPointFirst) {
  test_support::CScratchFolder scratch("fault_points");
  const std::string dir = scratch.Root() + "/";
  CFakeOsServices inner;
  CFaultPointOsServices os(inner, RecordingFaultPoint);
  test_support::WriteFile(dir + "a", "A");
  CProfsTable table;
  struct Case {
    const char* point;
    std::function<bool()> write;
    std::function<bool()> done;  // whether the write's effect is there
  } const kCases[] = {
      {HS_FAULT_FILE_COPY, [&] { return os.CopyFile((dir + "a").c_str(), (dir + "b").c_str()); },
       [&] { return fs::exists(dir + "b"); }},
      {HS_FAULT_FILE_RENAME, [&] { return os.MoveFile((dir + "b").c_str(), (dir + "c").c_str()); },
       [&] { return fs::exists(dir + "c") && !fs::exists(dir + "b"); }},
      {HS_FAULT_FILE_DELETE, [&] { return os.DeleteFile((dir + "c").c_str()); },
       [&] { return !fs::exists(dir + "c"); }},
      {HS_FAULT_FILE_SAVE, [&] { return os.SaveTable(table, dir + "d") == 0; },
       [&] { return fs::exists(dir + "d"); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.point);
    g_points.clear();
    g_answer = 5;
    EXPECT_FALSE(c.write());
    EXPECT_FALSE(c.done());
    g_answer = 0;
    EXPECT_TRUE(c.write());
    EXPECT_TRUE(c.done());
    EXPECT_EQ((std::vector<std::string>{c.point, c.point}), g_points);
  }
  // No operation, no point: a file that is not there to delete, a move onto a name that exists.
  g_points.clear();
  EXPECT_FALSE(os.DeleteFile((dir + "missing").c_str()));
  EXPECT_FALSE(os.MoveFile((dir + "a").c_str(), (dir + "d").c_str()));
  EXPECT_TRUE(g_points.empty());
  EXPECT_EQ("A", test_support::ReadFile(dir + "a"));
}

}  // namespace
