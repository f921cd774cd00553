// CProfsTable and CProfsSchema: layout, creation by name, loading and the writer's limits.
#include "conduit/format/profs_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "conduit/format/class_registry.h"
#include "conduit/format/format_test_util.h"
#include "conduit/format/profs_record.h"
#include "conduit/format/profs_schema.h"
#include "tablelib/iterator.h"
#include "tablelib/table_errors.h"

namespace {

using format_test::AddEvent;
using format_test::At;
using format_test::CEvent;
using format_test::ReadBytes;
using format_test::WriteBytes;

// The count "0001", then one record line of 61 bytes: 39 fixed bytes, a text length of "0020" at
// offset 35 of the line, the 20 bytes "Staff meeting;Room 4" starting at offset 39, and CR LF.
const char kOneRecord[] =
    "0001"
    "0000001A00121999010509:0010:30005000020Staff meeting;Room 4\r\n";

class ProfsTableTest : public ::testing::Test {
 protected:
  // Runs before each test; starts and ends are turned into and out of local time, so the time zone
  // set here decides the bytes and values that the tests see.
  void SetUp() override { format_test::UseBerlinTime(); }

  // A table holding `count` records with descriptions "r0", "r1", ...
  static void Fill(CProfsTable& table, int count) {
    CProfsRecord record(table, 0);
    for (int i = 0; i < count; ++i) {
      CEvent e;
      e.start = e.end = At(2001, 2, 3, 4, 5);
      e.description = "r" + std::to_string(i);
      AddEvent(table, e, record);
    }
  }
  static std::vector<std::string> Descriptions(CProfsTable& table) {
    std::vector<std::string> out;
    CProfsRecord record(table, 0);
    CBaseIterator iterator(table);
    // FindFirst and FindNext answer 0 while a record was found, so the loop collects descriptions
    // in the order the iterator visits the rows.
    for (int32_t f = iterator.FindFirst(record, 0); f == 0; f = iterator.FindNext(record, 0)) {
      std::string text;
      record.GetDescription(text);
      out.push_back(text);
    }
    return out;
  }

  // Gives each test its own folder for the files it writes.
  format_test::CScratchFolder folder_;
};

TEST_F(ProfsTableTest, SchemaHasTheHostEntryNumberAndTheTextAsReadAfterTheDateBookFields) {
  CProfsTable table;
  const CBaseSchema* schema = table.GetSchema();
  ASSERT_NE(nullptr, schema);
  EXPECT_EQ(17, schema->m_FieldsPerRow);
  EXPECT_EQ((std::vector<uint16_t>{1, 1, 1, 3, 1, 5, 1, 5, 6, 6, 1, 6, 1, 1, 8, 1, 5}),
            schema->m_FieldTypeList);
  EXPECT_EQ(0, schema->m_RecordIdPos);
  EXPECT_EQ(1, schema->m_RecordStatusPos);
  EXPECT_EQ(10, schema->m_CategoryIdPos);
  EXPECT_EQ(2, schema->m_PlacementPos);
}

TEST_F(ProfsTableTest, TableAndSchemaAreCreatedByName) {
  const auto* table_class = CClassRegistry<CBaseTable>::Instance().Find("CProfsTable");
  ASSERT_NE(nullptr, table_class);
  EXPECT_EQ(1, table_class->schema);
  std::unique_ptr<CBaseTable> table = CClassRegistry<CBaseTable>::Instance().Create("CProfsTable");
  ASSERT_NE(nullptr, dynamic_cast<CProfsTable*>(table.get()));
  ASSERT_NE(nullptr, table->GetSchema());
  EXPECT_EQ(17, table->GetSchema()->m_FieldsPerRow);

  const auto* schema_class = CClassRegistry<CBaseSchema>::Instance().Find("CProfsSchema");
  ASSERT_NE(nullptr, schema_class);
  EXPECT_EQ(1, schema_class->schema);
  std::unique_ptr<CBaseSchema> schema =
      CClassRegistry<CBaseSchema>::Instance().Create("CProfsSchema");
  EXPECT_NE(nullptr, dynamic_cast<CProfsSchema*>(schema.get()));
  EXPECT_EQ(nullptr, CClassRegistry<CBaseTable>::Instance().Create("CNoSuchTable"));
}

TEST_F(ProfsTableTest, MissingFileLeavesTheTableAsItWas) {
  CProfsTable table;
  Fill(table, 2);
  // The existence check comes before the rows are destroyed, so both filled records survive.
  EXPECT_EQ(kTblErrFileNotFound, table.LoadFromFile(folder_.Path("absent.dat")));
  EXPECT_EQ((std::vector<std::string>{"r0", "r1"}), Descriptions(table));
}

TEST_F(ProfsTableTest, LoadReplacesTheRows) {
  CProfsTable table;
  Fill(table, 2);
  const std::string empty = folder_.Path("empty.dat");
  WriteBytes(empty, "0000");
  EXPECT_EQ(0, table.LoadFromFile(empty));
  EXPECT_EQ(0, table.GetRecordCount());

  const std::string one = folder_.Path("one.dat");
  WriteBytes(one, kOneRecord);
  // The rows added after the first load are dropped again by the second one, which leaves only the
  // record from the file.
  Fill(table, 3);
  EXPECT_EQ(0, table.LoadFromFile(one));
  EXPECT_EQ((std::vector<std::string>{"Staff meeting"}), Descriptions(table));
}

// An empty extract says that the host holds nothing in the window, so only a well-formed count
// may say so: a file that a crashed driver, a full disk or a cut copy left fails the load.
TEST_F(ProfsTableTest, OnlyAWellFormedCountLoads) {
  // Skipping the four count bytes leaves the bare record line, so each case can put its own count
  // in front.
  const std::string line = kOneRecord + 4;
  // A zero byte in the record's text, which no record can keep: the file is damaged.
  std::string zero_in_text = line;
  // Byte 5 of the text is the blank after "Staff".
  zero_in_text[39 + 5] = '\0';
  // A date that a time value cannot hold, which would be read as another day: damaged too.
  std::string far_date = line;
  // Offsets 12 to 15 hold the year of the date field, so the date becomes 9999-01-05.
  far_date.replace(12, 4, "9999");
  struct Case {
    std::string bytes;
    int32_t result;
    int32_t rows;
  } const kCases[] = {
      {"0000", kTblOk, 0},
      {"0001" + line, kTblOk, 1},
      {"", kTblErrEndOfFile, 0},
      {"00", kTblErrEndOfFile, 0},
      {"    " + line, kTblErrBadFormat, 0},
      {"abcd" + line, kTblErrBadFormat, 0},
      {"-002" + line, kTblErrBadFormat, 0},
      {"+001" + line, kTblErrBadFormat, 0},
      {"0   " + line, kTblErrBadFormat, 0},
      {" 001" + line, kTblErrBadFormat, 0},
      // A count that does not describe the file: too many records, or too few.
      {"0002" + line, kTblErrEndOfFile, 1},
      {"0000" + line, kTblErrBadFormat, 0},
      {"0001" + zero_in_text, kTblErrBadFormat, 0},
      {"0001" + far_date, kTblErrBadFormat, 0},
  };
  for (const Case& c : kCases) {
    CProfsTable table;
    // Filling two rows first shows that a load replaces them: a failed load ends with the rows
    // read before the failure and none of the old ones.
    Fill(table, 2);
    const std::string path = folder_.Path("count.dat");
    WriteBytes(path, c.bytes);
    EXPECT_EQ(c.result, table.LoadFromFile(path)) << "[" << c.bytes << "]";
    EXPECT_EQ(c.rows, table.GetRecordCount()) << "[" << c.bytes << "]";
  }
}

// The table opens its file for reading and writing. The running test program is a file that
// nobody, root included, may open for writing ("text file busy").
TEST_F(ProfsTableTest, FileThatCannotBeOpenedFailsAndEmptiesTheTable) {
  // The path of the running test binary, read through the Linux /proc link.
  const std::string path = std::filesystem::read_symlink("/proc/self/exe").string();
  CProfsTable table;
  Fill(table, 1);
  const int32_t result = table.LoadFromFile(path);
  EXPECT_NE(0, result);
  EXPECT_NE(kTblErrFileNotFound, result);
  // The old row is gone even though the open failed, because LoadFromFile destroys the rows before
  // it checks the result of the open.
  EXPECT_EQ(0, table.GetRecordCount());
}

TEST_F(ProfsTableTest, FileEndingInsideARecordKeepsTheRecordsBeforeIt) {
  const std::string record = kOneRecord + 4;
  // The count promises three records, but only two complete ones follow before the cut piece.
  const std::string two = "0003" + record + record;
  // Cut the third record at every point: inside its fixed fields, its text and its line end.
  const size_t cuts[] = {0, 5, 30, 31, 34, 37, 40, 58};
  for (size_t cut : cuts) {
    const std::string path = folder_.Path("cut.dat");
    WriteBytes(path, two + record.substr(0, cut));
    CProfsTable table;
    EXPECT_EQ(kTblErrEndOfFile, table.LoadFromFile(path)) << "cut at " << cut;
    EXPECT_EQ(2, table.GetRecordCount()) << "cut at " << cut;
  }
  // Only the last line end missing: the record is complete.
  const std::string path = folder_.Path("no_line_end.dat");
  // Dropping the last two bytes removes only CR LF.
  WriteBytes(path, "0001" + record.substr(0, record.size() - 2));
  CProfsTable table;
  EXPECT_EQ(0, table.LoadFromFile(path));
  EXPECT_EQ((std::vector<std::string>{"Staff meeting"}), Descriptions(table));
}

TEST_F(ProfsTableTest, WriterFitsValuesTheFormatCannotCarry) {
  CProfsTable table;
  CProfsRecord r(table, 0);
  struct Case {
    int32_t host_entry;
    int32_t advance, unit;
    const char* entry_field;
    const char* alarm_fields;
  } const kCases[] = {
      {9999, 99, 0, "9999", "990"},    {-1, 120, 0, "    ", "021"}, {10000, 120, 1, "    ", "052"},
      {123456, 150, 0, "    ", "990"}, {0, 7200, 0, "0000", "052"}, {5, 1000, 2, "0005", "992"},
  };
  for (const Case& c : kCases) {
    CEvent e;
    e.start = e.end = At(2001, 2, 3, 4, 5);
    e.host_entry = c.host_entry;
    e.alarm_advance = c.advance;
    e.alarm_unit = c.unit;
    AddEvent(table, e, r);
  }
  const std::string path = folder_.Path("limits.dat");
  ASSERT_EQ(0, table.SaveTo(path));
  const std::string bytes = ReadBytes(path);
  // With no text, a line is the 39 fixed bytes plus CR LF; the entry number sits at offset 8 and
  // the alarm advance and unit at offsets 31 to 33.
  const size_t kLine = 41;
  ASSERT_EQ(4 + 6 * kLine, bytes.size());
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(kCases[i].entry_field, bytes.substr(4 + i * kLine + 8, 4)) << i;
    EXPECT_EQ(kCases[i].alarm_fields, bytes.substr(4 + i * kLine + 31, 3)) << i;
  }
  CProfsTable back;
  // Reading the file back shows that the blank entry numbers and the fitted alarms still make
  // valid lines.
  EXPECT_EQ(0, back.LoadFromFile(path));
  EXPECT_EQ(6, back.GetRecordCount());
}

TEST_F(ProfsTableTest, FoldedTextIsCutAtTheLengthFieldsLimit) {
  CProfsTable table;
  CProfsRecord r(table, 0);
  CEvent e;
  e.start = e.end = At(2001, 2, 3, 4, 5);
  e.description = "Long";
  e.note = std::string(20000, 'n');
  AddEvent(table, e, r);
  const std::string path = folder_.Path("long.dat");
  ASSERT_EQ(0, table.SaveTo(path));
  const std::string bytes = ReadBytes(path);
  // The length field holds the cut length, and the file is the count, the fixed fields, 9999 text
  // bytes and CR LF.
  EXPECT_EQ("9999", bytes.substr(4 + 35, 4));
  EXPECT_EQ(4 + 39 + 9999 + 2u, bytes.size());
  CProfsTable back;
  ASSERT_EQ(0, back.LoadFromFile(path));
  // The description survives the cut because it comes first in the folded text, ahead of the
  // 20000-byte note.
  EXPECT_EQ((std::vector<std::string>{"Long"}), Descriptions(back));
}

TEST_F(ProfsTableTest, MoreRecordsThanTheCountCarriesAreRefused) {
  const std::string path = folder_.Path("big.dat");
  WriteBytes(path, kOneRecord);
  CProfsTable table;
  // With 10000 records the count does not fit four digits; the store fails before writing, so the
  // file keeps its earlier bytes.
  Fill(table, 10000);
  EXPECT_NE(0, table.SaveTo(path));
  EXPECT_EQ(kOneRecord, ReadBytes(path));

  CProfsTable fits;
  // 9999 is the largest count the four-digit header carries, and it saves and loads in full.
  Fill(fits, 9999);
  ASSERT_EQ(0, fits.SaveTo(path));
  EXPECT_EQ("9999", ReadBytes(path).substr(0, 4));
  CProfsTable back;
  EXPECT_EQ(0, back.LoadFromFile(path));
  EXPECT_EQ(9999, back.GetRecordCount());
}

}  // namespace
