/*
 * Saves a table file, letting the host's file-save fault point fail it first.
 */
#include "conduit/platform/table_file.h"

#include "conduit/platform/fault_hook.h"
#include "tablelib/table.h"
#include "tablelib/table_errors.h"

int32_t SaveTableFile(CBaseTable& table, const std::string& path) {
  // A nonzero fault point returns kTblErrIo before the table writes anything.
  if (HostFaultPoint(HS_FAULT_FILE_SAVE) != 0) return kTblErrIo;
  return table.SaveTo(path);
}
