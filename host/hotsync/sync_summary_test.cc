// The summary that ends a sync: the host's side from the extract and backup files, the
// handheld's from record snapshots.
#include "host/hotsync/sync_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A record line: ID, entry number, date, times, status, repeat flag and text.
std::string Line(const std::string& id, const std::string& entry, const std::string& day,
                 const std::string& times, char status, char repeat, const std::string& text) {
  char length[8];
  // The text's byte count as four digits, so "Swim" gets the length field "0004" and "Unchanged"
  // gets "0009".
  std::snprintf(length, sizeof length, "%04zu", text.size());
  return id + entry + day + times + status + "000" + repeat + length + text + "\r\n";
}

// An exchange file is a four-digit line count followed by the lines, so the six lines of the
// extract begin with "0006".
std::string File(const std::vector<std::string>& lines) {
  char count[8];
  std::snprintf(count, sizeof count, "%04zu", lines.size());
  std::string bytes = count;
  for (const std::string& line : lines) bytes += line;
  return bytes;
}

TEST(SyncSummaryTest, HostChangesFromTheExtractAndTheBackup) {
  const std::string t = "09:0010:00";
  const std::string extract = File({
      Line("00000001", "0000", "20240306", t, '0', '0', "Unchanged"),
      Line("00000002", "0001", "20240306", t, '0', '0', "Changed on the host"),
      Line("00000003", "0002", "20240307", t, '0', '0', "Deleted on the host"),
      Line("00000009", "0003", "20240306", t, '0', '1', "Swim"),
      Line("00000009", "0004", "20240313", t, '0', '1', "Swim"),
      Line("        ", "0005", "20240308", t, '0', '0', "New on the host, now on the handheld"),
  });
  // Against the extract, the expected counts are 1 added, 2 changed and 1 deleted. Entry 0001's
  // text changed. Swim's occurrence on the 13th moved to 07:30 while its occurrence on the 6th
  // came back unchanged, and both are matched by record ID and day since their entry number is 0.
  // Entry 0002 is gone. 0000000A is new. Entry 0005 gained a record ID and a status but is still
  // not counted.
  const std::string backup = File({
      Line("00000001", "0000", "20240306", t, '0', '0', "Unchanged"),
      Line("00000002", "0001", "20240306", t, '3', '0', "Changed on the handheld"),
      // Added entries carry the conduit's default host entry number, 0.
      Line("00000009", "0000", "20240306", t, '1', '1', "Swim"),             // written again
      Line("00000009", "0000", "20240313", "07:3008:00", '1', '1', "Swim"),  // moved
      Line("0000000A", "0000", "20240309", t, '1', '0', "New from the handheld"),
      Line("0000000B", "0005", "20240308", t, '3', '0', "New on the host, now on the handheld"),
  });
  CChangeCounts counts;
  ASSERT_TRUE(CountHostChanges(extract, backup, &counts));
  EXPECT_EQ(1, counts.added);
  EXPECT_EQ(2, counts.changed);
  EXPECT_EQ(1, counts.deleted);
  // The same changes listed, each with the versions before and after (a preview shows them).
  std::vector<CHostChange> changes;
  ASSERT_TRUE(ListHostChanges(extract, backup, &changes));
  std::vector<std::string> shown;
  // Indexed by the enum's value, which follows its declaration order: kAdded 0, kChanged 1,
  // kDeleted 2.
  const char* kKinds[] = {"added", "changed", "deleted"};
  for (const CHostChange& c : changes) {
    shown.push_back(std::string(kKinds[static_cast<int>(c.kind)]) + "|" + c.before.entry + "|" +
                    c.before.day + "|" + c.before.start + "|" + c.before.text + "|" + c.after.day +
                    "|" + c.after.start + "-" + c.after.end + "|" + c.after.text);
  }
  // Changes come first, then deletions, then additions. A deleted entry has an empty `after` and
  // shows "||-|"; an added one has an empty `before` and shows "||||".
  EXPECT_EQ((std::vector<std::string>{
                "changed|0001|20240306|09:00|Changed on the host|20240306|09:00-10:00|"
                "Changed on the handheld",
                "changed|0004|20240313|09:00|Swim|20240313|07:30-08:00|Swim",
                "deleted|0002|20240307|09:00|Deleted on the host||-|",
                "added|||||20240309|09:00-10:00|New from the handheld",
            }),
            shown);
  // Dropping the last 20 bytes cuts the backup's last line short of its declared length and line
  // end, so the backup no longer reads as an exchange file.
  EXPECT_FALSE(CountHostChanges(extract, backup.substr(0, backup.size() - 20), &counts));
  // An empty extract lacks even the line count.
  EXPECT_FALSE(CountHostChanges("", backup, &counts));
}

TEST(SyncSummaryTest, HandheldChangesFromSnapshotsAndTheLine) {
  // Record 1 is the same on both sides, 2 changes from {3} to {9}, 3 is deleted, and 4 and 5 are
  // added.
  const CRecordSnapshot before = {{1, {1, 2}}, {2, {3}}, {3, {4}}};
  const CRecordSnapshot after = {{1, {1, 2}}, {2, {9}}, {4, {5}}, {5, {6}}};
  const CChangeCounts handheld = CompareSnapshots(before, after);
  EXPECT_EQ(2, handheld.added);
  EXPECT_EQ(1, handheld.changed);
  EXPECT_EQ(1, handheld.deleted);
  std::vector<std::string> listed;
  for (const CRecordChange& c : ListRecordChanges(before, after)) {
    listed.push_back(std::to_string(static_cast<int>(c.kind)) + " " + std::to_string(c.id) + " " +
                     std::to_string(c.before.size()) + " " + std::to_string(c.after.size()));
  }
  // Kinds 0 added, 1 changed, 2 deleted; the sizes of the data before and after.
  EXPECT_EQ((std::vector<std::string>{"1 2 1 1", "0 4 0 1", "0 5 0 1", "2 3 1 0"}), listed);
  // Only deletions are set, so the host side prints zeros for the added and changed counts.
  CChangeCounts host;
  host.deleted = 3;
  EXPECT_EQ("handheld: 2 added, 1 changed, 1 deleted; host: 0 added, 0 changed, 3 deleted",
            SummaryLine(&handheld, &host));
  EXPECT_EQ("handheld: 2 added, 1 changed, 1 deleted; host: not known",
            SummaryLine(&handheld, nullptr));
  EXPECT_EQ("handheld: not known; host: not known", SummaryLine(nullptr, nullptr));
}

}  // namespace
