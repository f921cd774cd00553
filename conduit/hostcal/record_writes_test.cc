// The pass that sends the host's changes: a record to be archived whose archive copy fails is not
// deleted from the handheld, and the pass answers the failure.
#include <gtest/gtest.h>
#include <string.h>

#include "conduit/format/profs_record.h"
#include "conduit/format/profs_table.h"
#include "conduit/hostcal/profs_monitor.h"
#include "conduit/platform/fake_os_services.h"
#include "conduit/resources/string_table.h"
#include "conduit/result_codes.h"

namespace {

// A monitor whose copies into a table fail, with its tables made without a handheld.
class CNoArchiveProbe : public CProfsMonitor {
 public:
  using CProfsMonitor::CProfsMonitor;
  int32_t CopyRecordToTable(CBaseRecord&, CBaseTable&) override {
    ++copies_;
    return kErrCopyRecord;
  }
  void MakeTables() {
    desktop_table_.reset(new CProfsTable());
    remote_table_.reset(new CProfsTable());
    archive_table_.reset(new CDateBkTable());
  }
  CBaseTable& remote() { return *remote_table_; }
  int copies_ = 0;
};

TEST(SendHostChangesTest, ARecordWhoseArchiveCopyFailsIsNotDeleted) {
  CFakeOsServices os;
  HotSyncProps props;
  memset(&props, 0, sizeof props);
  CNoArchiveProbe monitor(props, ConduitModuleInstance(), os);
  monitor.MakeTables();
  CProfsRecord remote(monitor.remote(), 0);
  ASSERT_EQ(0, monitor.remote().AppendBlankRecord(static_cast<CDateBkRecord&>(remote)));
  remote.SetRecordId(1001);
  remote.SetDescription("Old plans");
  remote.SetStatus(kStatusDeleted);
  remote.SetArchiveBit(true);

  CProfsRecord desktop_cursor(monitor.remote(), 0);
  CProfsRecord remote_cursor(monitor.remote(), 0);
  // No handheld is open: a deletion that were tried would answer the sync manager's failure.
  EXPECT_EQ(kErrCopyRecord, monitor.SendHostChanges(remote_cursor, desktop_cursor));
  EXPECT_EQ(1, monitor.copies_);
}

}  // namespace
