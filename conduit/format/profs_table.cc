#include "conduit/format/profs_table.h"

#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "conduit/format/class_registry.h"
#include "conduit/format/exchange_record.h"
#include "conduit/format/profs_record.h"
#include "conduit/format/profs_schema.h"
#include "tablelib/iterator.h"
#include "tablelib/table_errors.h"
#include "tablelib/table_stream.h"

namespace {

std::unique_ptr<CBaseTable> CreateProfsTable() {
  return std::unique_ptr<CBaseTable>(new (std::nothrow) CProfsTable());
}

const CClassRegistration<CBaseTable> kRegistration("CProfsTable", kProfsSchemaNumber,
                                                   &CreateProfsTable);

void StoreTable(CProfsTable& table, CTableStream& stream) {
  const int32_t count = table.GetRecordCount();
  if (count > exchange_line::kMaxRecords) {
    // Four digits cannot count the records; a file that cut some off would lose them.
    stream.SetError(kTblErrBadArgument);
    return;
  }
  std::string header;
  exchange_line::AppendCount(count, &header);
  stream.WriteText(header);
  CProfsRecord record(table, 0);
  CBaseIterator iterator(table);
  for (int32_t found = iterator.FindFirst(record, 0); found == kTblOk;
       found = iterator.FindNext(record, 0)) {
    WriteExchangeLine(record, stream);
  }
}

// Only a well-formed file loads. An empty extract means that the host holds no entries in the
// window, so an empty, cut or damaged file read as one would delete the person's appointments
// from the handheld.
void LoadTable(CProfsTable& table, CTableStream& stream) {
  char header[exchange_line::kCountWidth] = {};
  const size_t length = stream.Read(header, sizeof header);
  if (length < sizeof header) {
    stream.SetError(kTblErrEndOfFile);
    return;
  }
  // Exactly four decimal digits: a header that is blank, signed or not a number is refused.
  int32_t count = exchange_line::RecordCount(std::string_view(header, length));
  if (count < 0) {
    stream.SetError(kTblErrBadFormat);
    return;
  }
  CProfsRecord record(table, 0);
  CExchangeLine line;
  for (; count > 0; --count) {
    if (!ReadExchangeLine(stream, &line)) return;
    const int32_t appended = table.AppendBlankRecord(record);
    if (appended != kTblOk) {
      // Stopping quietly would pass a partly read file for a whole one.
      stream.SetError(appended);
      return;
    }
    ApplyExchangeLine(line, record);
  }
  // Records after the counted ones mean a count that does not describe the file.
  char extra = 0;
  if (stream.Error() == kTblOk && stream.Read(&extra, 1) != 0) stream.SetError(kTblErrBadFormat);
}

}  // namespace

CProfsTable::CProfsTable() {
  std::unique_ptr<CProfsSchema> schema(new (std::nothrow) CProfsSchema(kProfsSchemaSizeHint));
  if (schema != nullptr) schema->DefineSchema();
  SetSchema(std::move(schema));
}

CProfsTable::~CProfsTable() = default;

void CProfsTable::Serialize(CTableStream& stream) {
  if (stream.IsLoading()) {
    LoadTable(*this, stream);
  } else {
    StoreTable(*this, stream);
  }
}

int32_t CProfsTable::LoadFromFile(const std::string& path) {
  if (!CTableFile::Exists(path)) return kTblErrFileNotFound;
  if (GetSchema() == nullptr) return kTblErrSchema;
  CTableFile file;
  const int32_t opened = file.Open(path, CTableFile::kReadWrite);
  DestroyAllFields();
  if (opened != kTblOk) return opened;
  int32_t result = kTblOk;
  {
    CTableStream stream(file, CTableStream::kLoad, kLoadStreamBufferSize);
    Serialize(stream);
    result = stream.Error();
  }
  if (result != kTblOk) {
    file.Abort();
    return result;
  }
  return file.Close();
}
