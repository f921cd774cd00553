// The conflict rules as a table, without tables, a handheld or a process: each case of a
// synchronisation of a non-repeating record, by what each side did, gives its plan.
#include "conduit/hostcal/conflict_rules.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using D = DesktopStep;
using R = RemoteStep;
using L = ConflictLine;

// One expected outcome. It holds the facts handed to DecideConflict and each plan field the lookup
// must give back. Each entry of kCases fills these fields in the order they are declared.
struct Case {
  const char* name;
  ConflictFacts facts;  // host side, gone, modified, same content
  D desktop;
  R remote;
  L line;
  // This is checked only when line is not kNone. A plan with no conflict line names no record, so
  // the cases without a line simply keep the default kDesktop.
  LineRecord line_record;
  // This is false in one case only: changed on the host, then changed and removed on the handheld.
  // There the handheld's version stays as a new record, so it must not also go to the archive
  // file.
  bool may_archive;
};

// What one synchronisation does, by the state of the record on each side.
const Case kCases[] = {
    {"new on the handheld",
     {HostSide::kNone, false, true, false},
     D::kAddNew,
     R::kNone,
     L::kNone,
     LineRecord::kDesktop,
     true},
    {"new on the handheld, not marked modified (slow sync)",
     {HostSide::kNone, false, false, false},
     D::kAddNew,
     R::kNone,
     L::kNone,
     LineRecord::kDesktop,
     true},
    {"new on the handheld and removed",
     {HostSide::kNone, true, true, false},
     D::kNone,
     R::kNone,
     L::kNone,
     LineRecord::kDesktop,
     true},
    {"unchanged host, modified handheld",
     {HostSide::kHeld, false, true, false},
     D::kTakeHandheld,
     R::kNone,
     L::kNone,
     LineRecord::kDesktop,
     true},
    {"unchanged on both (slow sync)",
     {HostSide::kHeld, false, false, false},
     D::kTakeHandheld,
     R::kNone,
     L::kNone,
     LineRecord::kDesktop,
     true},
    {"unchanged host, removed on the handheld",
     {HostSide::kHeld, true, false, false},
     D::kMarkDeleted,
     R::kNone,
     L::kNone,
     LineRecord::kDesktop,
     true},
    {"deleted on the host, unchanged handheld",
     {HostSide::kDeleted, false, false, false},
     D::kNone,
     R::kNone,
     L::kNone,
     LineRecord::kDesktop,
     true},
    {"deleted on the host, modified handheld",
     {HostSide::kDeleted, false, true, false},
     D::kAppendCopy,
     R::kTakeHandheld,
     L::kModifiedDeleted,
     LineRecord::kDesktop,
     true},
    {"deleted on both",
     {HostSide::kDeleted, true, true, false},
     D::kNone,
     R::kNone,
     L::kNone,
     LineRecord::kDesktop,
     true},
    {"changed on the host, unchanged handheld",
     {HostSide::kChanged, false, false, false},
     D::kNone,
     R::kNone,
     L::kNone,
     LineRecord::kDesktop,
     true},
    {"changed on both the same way",
     {HostSide::kChanged, false, true, true},
     D::kNone,
     R::kNone,
     L::kNone,
     LineRecord::kDesktop,
     true},
    {"changed on both differently",
     {HostSide::kChanged, false, true, false},
     D::kAppendNewCopy,
     R::kNone,
     L::kModifiedBoth,
     LineRecord::kDesktop,
     true},
    {"changed on the host, removed on the handheld with the same content",
     {HostSide::kChanged, true, false, true},
     D::kMarkDeleted,
     R::kMarkDeleted,
     L::kNone,
     LineRecord::kDesktop,
     true},
    {"changed on the host, changed then removed on the handheld",
     {HostSide::kChanged, true, true, false},
     D::kAppendNewCopy,
     R::kNone,
     L::kModifiedBoth,
     LineRecord::kDesktop,
     false},
    {"changed on the host, removed unchanged on the handheld",
     {HostSide::kChanged, true, false, false},
     D::kNone,
     R::kNone,
     L::kModifiedDeleted,
     LineRecord::kRemote,
     true},
    {"new host entry of the ID, removed on the handheld",
     {HostSide::kHeldNewEntry, true, false, false},
     D::kNone,
     R::kNone,
     L::kModifiedDeleted,
     LineRecord::kDesktop,
     true},
    {"new host entry of the ID, changed differently on the handheld",
     {HostSide::kHeldNewEntry, false, true, false},
     D::kAppendCopy,
     R::kNone,
     L::kModifiedBoth,
     LineRecord::kDesktop,
     true},
    {"new host entry of the ID, the same on the handheld",
     {HostSide::kHeldNewEntry, false, true, true},
     D::kTakeHandheld,
     R::kNone,
     L::kNone,
     LineRecord::kDesktop,
     true},
    {"new host entry of the ID, handheld not modified",
     {HostSide::kHeldNewEntry, false, false, false},
     D::kTakeHandheld,
     R::kNone,
     L::kNone,
     LineRecord::kDesktop,
     true},
};

// Compares every field of the plan for each case. SCOPED_TRACE attaches the case's name to any
// failure, so a failing expectation points at its row of kCases.
TEST(ConflictRulesTest, EachCaseGetsItsPlan) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ConflictPlan plan = DecideConflict(c.facts);
    EXPECT_EQ(c.desktop, plan.desktop);
    EXPECT_EQ(c.remote, plan.remote);
    EXPECT_EQ(c.line, plan.line);
    if (c.line != L::kNone) {
      EXPECT_EQ(c.line_record, plan.line_record);
    }
    EXPECT_EQ(c.may_archive, plan.may_archive);
  }
}

// Every case finds a row and every row is the first fit of some case: no case falls through the
// table and no row is hidden behind an earlier one.
TEST(ConflictRulesTest, TheTableCoversEveryCaseAndEveryRowIsReached) {
  // The five host sides. A value added to HostSide but not listed here would escape both the
  // coverage and the reach checks.
  const HostSide sides[] = {HostSide::kNone, HostSide::kHeld, HostSide::kHeldNewEntry,
                            HostSide::kDeleted, HostSide::kChanged};
  std::set<size_t> reached;
  for (HostSide host : sides) {
    // bits walks the eight combinations of the three flags: bit 0 is gone, bit 1 is modified and
    // bit 2 is same_content. For example, 5 means gone with the same content, not modified.
    for (int bits = 0; bits < 8; ++bits) {
      const ConflictFacts facts{host, (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
      const size_t row = FindConflictRule(facts);
      // An ASSERT stops the test at the first uncovered case, because the next line would
      // otherwise index kConflictRules with kConflictRuleCount, one past its end.
      ASSERT_LT(row, kConflictRuleCount)
          << "host side " << static_cast<int>(host) << ", bits " << bits;
      EXPECT_EQ(host, kConflictRules[row].host);
      reached.insert(row);
    }
  }
  // A row missing from reached is either shadowed by an earlier, wider row of its side or fits no
  // combination at all. Because reached is a set, the count of a row is 0 or 1.
  for (size_t row = 0; row < kConflictRuleCount; ++row) {
    EXPECT_EQ(1u, reached.count(row))
        << "row " << row << " (" << kConflictRules[row].reason << ") is never the first fit";
  }
}

// Only the new host entry and the host's changed version are compared with the handheld's
// content: elsewhere a same_content left set by a caller changes nothing.
TEST(ConflictRulesTest, ContentCountsOnlyWhereTheHostHasAVersionToCompare) {
  // For these three sides FindConflictRule forces its same value to false. Toggling
  // facts.same_content must therefore leave the chosen row unchanged.
  for (HostSide host : {HostSide::kNone, HostSide::kHeld, HostSide::kDeleted}) {
    // Only gone (bit 0) and modified (bit 1) are walked here; same_content is switched by hand
    // below.
    for (int bits = 0; bits < 4; ++bits) {
      ConflictFacts facts{host, (bits & 1) != 0, (bits & 2) != 0, false};
      const size_t unset = FindConflictRule(facts);
      facts.same_content = true;
      EXPECT_EQ(unset, FindConflictRule(facts));
    }
    EXPECT_FALSE(ComparesContent(host));
  }
  // For these two sides same_content selects the row. Take kChanged, gone and not modified: the
  // same content gives kMarkDeleted on both sides, while a different content gives the
  // kModifiedDeleted line naming the remote record.
  EXPECT_TRUE(ComparesContent(HostSide::kChanged));
  EXPECT_TRUE(ComparesContent(HostSide::kHeldNewEntry));
}

}  // namespace
