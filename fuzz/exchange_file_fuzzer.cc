// The conduit's exchange-file reader (CProfsTable::LoadFromFile) on any bytes, held against the
// driver's own codec of the same format:
//  - the reader answers one of its documented codes and never reads past the file;
//  - a file the driver reads whole, the conduit reads whole, with the same values (what the
//    conduit saves from it, the driver reads back as the entries of the original file);
//  - whatever the conduit read whole it saves as a file that it reads back and saves as the same
//    bytes.
// Times are read in UTC here, so that every clock time of a file exists once.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "conduit/format/profs_table.h"
#include "drivers/ical/exchange_file.h"
#include "fuzz/exchange_entries.h"
#include "fuzz/fuzz_support.h"
#include "tablelib/table_errors.h"

using fuzz_support::ReadFile;
using fuzz_support::ScratchPath;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::UseZone("UTC");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ScratchPath("in.dat");
  const std::string saved_path = ScratchPath("saved.dat");
  fuzz_support::WriteFile(path, data, size);
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  CProfsTable table;
  const int32_t loaded = table.LoadFromFile(path);
  FUZZ_CHECK(loaded == kTblOk || loaded == kTblErrEndOfFile || loaded == kTblErrBadFormat,
             "LoadFromFile answered a code it does not document for file content");

  std::vector<ical_driver::CExchangeEntry> entries;
  std::string error;
  const bool driver_read = ical_driver::ParseExchangeFile(input, &entries, &error);
  if (driver_read) {
    FUZZ_CHECK(loaded == kTblOk, "the conduit refuses a file that the driver reads whole");
    FUZZ_CHECK(table.GetRecordCount() == static_cast<int32_t>(entries.size()),
               "the conduit read another number of records than the driver");
  }
  if (loaded != kTblOk) return 0;

  FUZZ_CHECK(table.SaveTo(saved_path) == 0, "a table read whole cannot be saved");
  const std::string saved = ReadFile(saved_path);
  if (driver_read) {
    std::vector<ical_driver::CExchangeEntry> back;
    const bool read_back = ical_driver::ParseExchangeFile(saved, &back, &error);
    if (!read_back || !fuzz_support::SameEntries(entries, back, true)) {
      fuzz_support::ShowBytes("saved by the conduit", saved.data(), saved.size());
    }
    FUZZ_CHECK(read_back, "the driver refuses the file that the conduit saved");
    FUZZ_CHECK(fuzz_support::SameEntries(entries, back, true),
               "the conduit read other values than the driver");
  }

  CProfsTable again;
  FUZZ_CHECK(again.LoadFromFile(saved_path) == kTblOk, "the conduit refuses the file it saved");
  FUZZ_CHECK(again.GetRecordCount() == table.GetRecordCount(),
             "the saved file reads back with another number of records");
  FUZZ_CHECK(again.SaveTo(saved_path) == 0, "a table read back cannot be saved");
  const std::string resaved = ReadFile(saved_path);
  if (resaved != saved) {
    fuzz_support::ShowBytes("read", input.data(), input.size());
    fuzz_support::ShowBytes("saved", saved.data(), saved.size());
    fuzz_support::ShowBytes("saved again", resaved.data(), resaved.size());
  }
  FUZZ_CHECK(resaved == saved, "a saved file read back saves as other bytes");
  return 0;
}
