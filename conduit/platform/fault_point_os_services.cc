/*
 * Passes each file save, rename, delete and copy through a fault function before delegating to the
 * wrapped services.
 */
#include "conduit/platform/fault_point_os_services.h"

#include "tablelib/table_errors.h"

bool CFaultPointOsServices::DeleteFile(const char* path) {
  // A missing file is refused before the fault point, so the fault point sees only real deletes.
  if (!inner_.FileExists(path)) return false;
  return fault_point_(HS_FAULT_FILE_DELETE) == 0 && inner_.DeleteFile(path);
}

bool CFaultPointOsServices::CopyFile(const char* from, const char* to) {
  return fault_point_(HS_FAULT_FILE_COPY) == 0 && inner_.CopyFile(from, to);
}

bool CFaultPointOsServices::MoveFile(const char* from, const char* to) {
  // Callers must delete an existing target first.
  if (inner_.FileExists(to)) return false;
  return fault_point_(HS_FAULT_FILE_RENAME) == 0 && inner_.MoveFile(from, to);
}

int32_t CFaultPointOsServices::SaveTable(CBaseTable& table, const std::string& path) {
  if (fault_point_(HS_FAULT_FILE_SAVE) != 0) return kTblErrIo;
  return inner_.SaveTable(table, path);
}
