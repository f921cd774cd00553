// The working objects of one FastSync or SlowSync, shared by the reading passes and the
// overwriting sync types.
#ifndef DBC_CONDUIT_HOSTCAL_SYNC_PASS_H_
#define DBC_CONDUIT_HOSTCAL_SYNC_PASS_H_

#include <string.h>

#include "conduit/engine/sync_monitor.h"
#include "conduit/format/profs_record.h"
#include "conduit/format/profs_table.h"
#include "sdk/records.h"
#include "sdk/sync_manager.h"

// The working objects of one FastSync or SlowSync. The record objects bind to rows of any table;
// they are made on the scratch table, which holds the one row that handheld records are converted
// into.
struct CSyncPass {
  CProfsTable scratch;
  CProfsRecord desktop{scratch, 0};
  CProfsRecord remote{scratch, 0};
  CProfsRecord handheld{scratch, 0};
  RecordRequest request;
  // Whether the last conversion moved a date before 1970 to 1970.
  bool moved_to_1970 = false;

  CSyncPass() { memset(&request, 0, sizeof request); }
  ~CSyncPass() { CSyncMonitor::FreeRecordBuffer(&request); }
};

#endif  // DBC_CONDUIT_HOSTCAL_SYNC_PASS_H_
