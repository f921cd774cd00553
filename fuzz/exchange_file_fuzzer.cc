// The conduit's exchange-file reader (CProfsTable::LoadFromFile) on any bytes, held against the
// driver's own codec of the same format:
//  - the reader answers one of its documented codes and never reads past the file;
//  - a file the driver reads whole, the conduit reads whole unless a date of it lies beyond what
//    the conduit's time values hold (which it refuses), with the same values: the records
//    hold the description, note and private flag that the driver reads from each text, and what
//    the conduit saves from them the driver reads back as the entries of the original file;
//  - whatever the conduit read whole it saves as a file that it reads back and saves as the same
//    bytes.
// Times are read in UTC here, so that every clock time of a file exists once.
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "conduit/format/profs_record.h"
#include "conduit/format/profs_table.h"
#include "drivers/ical/exchange_file.h"
#include "fuzz/exchange_entries.h"
#include "fuzz/fuzz_support.h"
#include "tablelib/iterator.h"
#include "tablelib/table_errors.h"

using fuzz_support::ReadFile;
using fuzz_support::ScratchPath;

namespace {

bool Marked(std::string_view text) {
  return text.substr(0, 5) == "PERS:" || text.substr(0, 5) == "CONF:";
}

// Whether the record holds the texts the driver read for the entry: the private flag for a
// description with a mark, which for "PERS:" (and one blank after it) is left out of the
// description unless another mark follows.
bool HoldsTexts(const CProfsRecord& record, const ical_driver::CExchangeEntry& entry) {
  std::string description;
  std::string note;
  record.GetDescription(description);
  record.GetNote(note);
  std::string_view expected = entry.description;
  if (expected.substr(0, 5) == "PERS:") {
    std::string_view rest = expected.substr(5);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (!Marked(rest)) expected = rest;
  }
  return description == expected && note == entry.note &&
         record.IsPrivate() == Marked(entry.description);
}

// Whether the entry's day with its start and end (UTC here) fits the conduit's signed 32-bit
// seconds; the driver's reader takes any year of four digits.
bool TimesFit(const ical_driver::CExchangeEntry& entry) {
  for (int minute : {0, entry.start_minute, entry.end_minute}) {
    struct tm parts {};
    parts.tm_year = entry.year - 1900;
    parts.tm_mon = entry.month - 1;
    parts.tm_mday = entry.day;
    parts.tm_min = minute;
    const int64_t seconds = static_cast<int64_t>(timegm(&parts));
    if (seconds < INT32_MIN || seconds > INT32_MAX) return false;
  }
  return true;
}

}  // namespace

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
  bool all_fit = true;
  for (const ical_driver::CExchangeEntry& entry : entries) all_fit &= TimesFit(entry);
  if (driver_read && !all_fit) {
    FUZZ_CHECK(loaded == kTblErrBadFormat,
               "the conduit read a date that its time values cannot hold");
    return 0;
  }
  if (driver_read) {
    FUZZ_CHECK(loaded == kTblOk, "the conduit refuses a file that the driver reads whole");
    FUZZ_CHECK(table.GetRecordCount() == static_cast<int32_t>(entries.size()),
               "the conduit read another number of records than the driver");
    CProfsRecord record(table, 0);
    CBaseIterator rows(table);
    int32_t found = rows.FindFirst(record, 0);
    for (const ical_driver::CExchangeEntry& entry : entries) {
      FUZZ_CHECK(found == kTblOk, "the conduit holds fewer records than it counts");
      FUZZ_CHECK(HoldsTexts(record, entry), "the conduit read other texts than the driver");
      found = rows.FindNext(record, 0);
    }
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
