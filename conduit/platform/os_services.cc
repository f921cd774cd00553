/*
 * Default SaveTable for every COsServices: hands the save to the table's own SaveTo.
 */
#include "conduit/platform/os_services.h"

#include "tablelib/table.h"

int32_t COsServices::SaveTable(CBaseTable& table, const std::string& path) {
  return table.SaveTo(path);
}
