// What the host did to its entries, decided on plain values: no table, handheld or process.
#include "conduit/hostcal/host_changes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HostChangesTest, SingleEntryByExtractAndContent) {
  EXPECT_EQ(DecideHostChange(true, true), HostChange::kUnchanged);
  EXPECT_EQ(DecideHostChange(true, false), HostChange::kChanged);
  EXPECT_EQ(DecideHostChange(false, false), HostChange::kDeleted);
}

// One group of occurrences: each occurrence is a day and a content letter; the window holds days
// 10 to 20.
struct GroupCase {
  const char* name;
  std::vector<int64_t> extract_days;
  std::string extract_content;
  std::vector<int64_t> backup_days;
  std::string backup_content;
  std::vector<size_t> singles;     // extract indices
  std::vector<size_t> exceptions;  // backup indices
};

const GroupCase kGroupCases[] = {
    {"nothing changed", {10, 17}, "aa", {10, 17}, "aa", {}, {}},
    {"order of the tables does not matter", {17, 10}, "aa", {10, 17}, "aa", {}, {}},
    {"one occurrence deleted", {10}, "a", {10, 17}, "aa", {}, {1}},
    {"every occurrence deleted", {}, "", {10, 17}, "aa", {}, {0, 1}},
    {"one occurrence changed", {10, 17}, "ab", {10, 17}, "aa", {1}, {1}},
    {"one occurrence moved to another day", {10, 18}, "aa", {10, 17}, "aa", {1}, {1}},
    {"one occurrence copied to its own day", {10, 10, 17}, "aaa", {10, 17}, "aa", {1}, {}},
    {"a copy changed on the same day", {10, 10}, "ba", {10}, "a", {0, 1}, {0}},
    {"changed ones in the backup's order, then the unpaired by day",
     {19, 12, 16, 11},
     "bcaa",
     {15, 12, 19},
     "aaa",
     {1, 0, 3, 2},
     {0, 1, 2}},
    {"the window moved on: yesterday's occurrence is not missing",
     {17},
     "a",
     {9, 17},
     "aa",
     {},
     {}},
    {"an occurrence after the window is not a new single", {17, 21}, "aa", {17}, "a", {}, {}},
    {"the window's first and last days take part", {10, 20}, "bb", {10, 20}, "aa", {0, 1}, {0, 1}},
};

TEST(HostChangesTest, OccurrenceGroupPlans) {
  for (const GroupCase& c : kGroupCases) {
    std::vector<std::pair<size_t, size_t>> asked;
    const OccurrencePlan plan =
        PlanOccurrenceGroup(c.extract_days, c.backup_days, 10, 20, [&](size_t e, size_t b) {
          asked.emplace_back(e, b);
          return c.extract_content[e] == c.backup_content[b];
        });
    EXPECT_EQ(plan.singles, c.singles) << c.name;
    EXPECT_EQ(plan.exceptions, c.exceptions) << c.name;
    // Content is compared only between an extract and a backup occurrence of the same day.
    for (const auto& [e, b] : asked) {
      EXPECT_EQ(c.extract_days[e], c.backup_days[b]) << c.name;
    }
  }
}

// The desktop overwrites the handheld: the host's occurrences (day, content letter) against the
// event's own (content 'a').
struct OverwrittenCase {
  const char* name;
  std::vector<int64_t> host_days;
  std::string host_content;
  std::vector<int64_t> expected_days;
  std::vector<size_t> exceptions;  // expected indices
  std::vector<size_t> singles;     // host indices
};

const OverwrittenCase kOverwrittenCases[] = {
    {"the host shows every occurrence", {12, 10}, "aa", {10, 12}, {}, {}},
    {"the host lacks one", {10}, "a", {10, 12}, {1}, {}},
    {"the host changed one", {10, 12}, "ab", {10, 12}, {1}, {1}},
    {"the host moved one", {10, 13}, "aa", {10, 12}, {1}, {1}},
    {"the host copied one to its own day", {10, 10, 12}, "aaa", {10, 12}, {}, {1}},
    {"a changed copy before the same one on a day", {10, 10}, "ba", {10}, {}, {0}},
    {"the host holds none", {}, "", {10, 12}, {0, 1}, {}},
};

TEST(HostChangesTest, OccurrencesOverwrittenByTheDesktop) {
  for (const OverwrittenCase& c : kOverwrittenCases) {
    const OverwrittenOccurrences plan = PlanOverwrittenOccurrences(
        c.host_days, c.expected_days, [&](size_t h, size_t) { return c.host_content[h] == 'a'; });
    EXPECT_EQ(plan.exceptions, c.exceptions) << c.name;
    EXPECT_EQ(plan.singles, c.singles) << c.name;
  }
}

// A record the handheld made repeating: the host's single entries of its ID, and the copies that
// the host's change detection made of them. Entries: u = single and unchanged on the host, v = the
// host's changed version (also single and unchanged: the change stands in a copy), r = repeating
// or of unknown host part.
struct RetireCase {
  const char* name;
  bool gone;
  bool event_modified;
  std::vector<HostCopy> copies;
  std::string entries;
  std::vector<size_t> withdrawn;
  size_t modified_deleted_lines;
  std::vector<size_t> deleted;
  std::vector<size_t> kept;
};

const RetireCase kRetireCases[] = {
    {"the old version leaves the host", false, true, {}, "u", {}, 0, {0}, {}},
    {"only single entries the host left alone leave", false, true, {}, "ru", {}, 0, {1}, {}},
    {"the host changed the old version: kept as a record of its own",
     false,
     true,
     {HostCopy::kChanged},
     "v",
     {0},
     0,
     {},
     {0}},
    {"the host deleted the old version of a changed event: a conflict line, no deletion",
     false,
     true,
     {HostCopy::kDeleted},
     "",
     {0},
     1,
     {},
     {}},
    {"the host deleted the old version of an event not marked modified",
     false,
     false,
     {HostCopy::kDeleted, HostCopy::kOther},
     "",
     {0},
     0,
     {},
     {}},
    {"a removed event: the host's changed version takes the ordinary rules",
     true,
     true,
     {HostCopy::kChanged, HostCopy::kDeleted},
     "uv",
     {},
     0,
     {0},
     {}},
};

TEST(HostChangesTest, SingleEntriesOfARecordMadeRepeating) {
  for (const RetireCase& c : kRetireCases) {
    std::vector<SingleEntryFacts> entries;
    for (char e : std::string(c.entries)) entries.push_back({e != 'r', e == 'v'});
    const RetirePlan plan = PlanRetiredSingles(c.gone, c.event_modified, c.copies, entries);
    EXPECT_EQ(plan.copies_withdrawn, c.withdrawn) << c.name;
    EXPECT_EQ(plan.modified_deleted_lines, c.modified_deleted_lines) << c.name;
    EXPECT_EQ(plan.entries_deleted, c.deleted) << c.name;
    EXPECT_EQ(plan.entries_kept, c.kept) << c.name;
  }
}

}  // namespace
