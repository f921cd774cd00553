// Loading the extract and the backup when an allocation fails part way: the load either fails or
// has found every host change. This test program replaces the nothrow new so that a test can make
// the nth such allocation from now fail; otherwise it allocates as usual.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>

#include "conduit/format/profs_record.h"
#include "conduit/format/profs_table.h"
#include "conduit/hostcal/profs_monitor.h"
#include "conduit/platform/fake_os_services.h"
#include "conduit/resources/string_table.h"
#include "conduit/result_codes.h"
#include "tablelib/iterator.h"

namespace {
// 0: no failure armed; otherwise the number of nothrow allocations still to go until one fails.
unsigned allocations_until_failure = 0;
bool allocation_failed = false;
}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (allocations_until_failure > 0 && --allocations_until_failure == 0) {
    allocation_failed = true;
    return nullptr;
  }
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

constexpr int32_t kDay = 86400;
constexpr int32_t kStart = 1773057600;  // 2026-03-09 12:00 UTC

class CProbe : public CProfsMonitor {
 public:
  using CProfsMonitor::CProfsMonitor;
  using CProfsMonitor::remote_table;
  void MakeRemoteTable() { remote_table_.reset(new CProfsTable()); }
};

void AddEntry(CProfsTable& table, uint32_t id, const char* description) {
  CProfsRecord record(table, 0);
  ASSERT_EQ(0, table.AppendBlankRecord(static_cast<CDateBkRecord&>(record)));
  record.SetRecordId(id);
  record.SetStartTime(kStart + kDay);
  record.SetEndTime(kStart + kDay + 3600);
  record.SetDescription(description);
}

// "1001:2 1002:4": the remote table's records by ID with their status, in ID order.
std::string RemoteRecords(CBaseTable* remote) {
  std::string text;
  if (remote == nullptr || remote->GetRecordCount() == 0) return text;
  CBaseIterator it(*remote);
  CProfsRecord record(*remote, 0);
  if (it.SortByRecordId() != 0) return "unsorted";
  for (int32_t found = it.FindFirst(record, 0); found == 0; found = it.FindNext(record, 0)) {
    uint32_t id = 0;
    int32_t status = -1;
    record.GetRecordId(id);
    record.GetStatus(status);
    text += (text.empty() ? "" : " ") + std::to_string(id) + ":" + std::to_string(status);
  }
  return text;
}

// The host changed one entry and deleted another since the backup. Every nothrow allocation of
// the load fails in turn: the load then fails, or has found both changes. A load that answered 0
// after losing one would have the run save the backup without it, and the next run undo it.
TEST(ChangeDetectionTest, AnAllocationThatFailsFailsTheLoadOrLosesNothing) {
  char folder_template[] = "/tmp/change_detection_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder_template));
  const std::string folder = std::string(folder_template) + "/";
  {
    CProfsTable extract;
    AddEntry(extract, 1001, "Dentist at three");
    ASSERT_EQ(0, extract.SaveTo(folder + "datebook.dat"));
    CProfsTable backup;
    AddEntry(backup, 1001, "Dentist");
    AddEntry(backup, 1002, "Gym");
    ASSERT_EQ(0, backup.SaveTo(folder + "datebook.bak"));
  }
  HotSyncProps props;
  memset(&props, 0, sizeof props);
  props.sync_type = kSyncFast;
  strncpy(props.data_folder, folder.c_str(), sizeof props.data_folder - 1);
  strncpy(props.local_file_name, "datebook.dat", sizeof props.local_file_name - 1);
  CFakeOsServices os;

  bool completed = false;
  for (unsigned n = 1; n < 10000 && !completed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    CProbe monitor(props, ConduitModuleInstance(), os);
    monitor.SetWindow(kStart - 12 * 3600, kStart + 7 * kDay);
    monitor.MakeRemoteTable();
    allocation_failed = false;
    allocations_until_failure = n;
    const int32_t result = monitor.LoadLocalTables();
    allocations_until_failure = 0;
    completed = !allocation_failed;
    if (result == kOk) {
      EXPECT_EQ("1001:2 1002:4", RemoteRecords(monitor.remote_table()));
    }
    if (completed) {
      EXPECT_EQ(kOk, result);
    }
  }
  EXPECT_TRUE(completed);
  std::remove((folder + "datebook.dat").c_str());
  std::remove((folder + "datebook.bak").c_str());
  rmdir(folder_template);
}

}  // namespace
