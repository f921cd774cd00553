// The table library's own file format (CBaseTable::OpenFrom) on any file. The first input byte
// chooses how the rest becomes the file: as it is, or (for an even byte) with its CRC-32 appended,
// so that the fuzzer reaches past the checksum into the reading of the rows. Properties:
//  - OpenFrom answers one of its documented codes and never reads past the file;
//  - after a failure the table holds no rows;
//  - a file read whole is saved back as exactly its bytes (the format has one spelling per table).
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "tablelib/table.h"
#include "tablelib/table_errors.h"

namespace {

// CRC-32 (IEEE 802.3, reflected, as zlib's crc32), computed bit by bit.
uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1) == 0) {
    const uint32_t crc = Crc32(data + 1, size - 1);
    for (int i = 0; i < 4; ++i) file += static_cast<char>((crc >> (8 * i)) & 0xFF);
  }
  const std::string path = fuzz_support::ScratchPath("table.dat");
  const std::string saved = fuzz_support::ScratchPath("saved.dat");
  fuzz_support::WriteFile(path, file);

  CDateBkTable table;
  const int32_t opened = table.OpenFrom(path, 0);
  FUZZ_CHECK(opened == kTblOk || opened == kTblErrBadFormat || opened == kTblErrEndOfFile ||
                 opened == kTblErrSchema,
             "OpenFrom answered a code it does not document for file content");
  if (opened != kTblOk) {
    FUZZ_CHECK(table.GetRecordCount() == 0, "a failed OpenFrom left rows in the table");
    return 0;
  }
  FUZZ_CHECK(table.SaveTo(saved) == kTblOk, "a table read whole cannot be saved");
  FUZZ_CHECK(fuzz_support::ReadFile(saved) == file, "a file read whole saves as other bytes");
  return 0;
}
