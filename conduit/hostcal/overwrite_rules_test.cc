// The overwriting sync types' rules for one record, without tables, a handheld or a process.
#include "conduit/hostcal/overwrite_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using D = OverwriteDesktop;
using R = OverwriteRemote;
using L = OverwriteLine;

struct Case {
  const char* name;
  OverwriteFacts facts;  // desktop wins, held, gone, archived, in window, same content
  D desktop;
  R remote;
  L line;
  bool archive;
};

const Case kCases[] = {
    // The desktop overwrites the handheld.
    {"desktop wins: the same on both sides",
     {true, true, false, false, true, true},
     D::kKeep,
     R::kNone,
     L::kNone,
     false},
    {"desktop wins: the host's version replaces the handheld's, which is archived",
     {true, true, false, false, true, false},
     D::kKeep,
     R::kSendHostVersion,
     L::kReplacedOnHandheld,
     true},
    {"desktop wins: a record the host does not hold is deleted (unless paired)",
     {true, false, false, false, true, false},
     D::kNone,
     R::kDeleteUnlessPaired,
     L::kDeletedOnHandheld,
     true},
    {"desktop wins: outside the window nothing is deleted",
     {true, false, false, false, false, false},
     D::kNone,
     R::kNone,
     L::kNone,
     false},
    {"desktop wins: a record deleted on the handheld comes back from the host",
     {true, true, true, false, true, false},
     D::kNone,
     R::kNone,
     L::kNone,
     false},
    {"desktop wins: an archived record still goes to its archive",
     {true, true, true, true, true, false},
     D::kNone,
     R::kNone,
     L::kNone,
     true},
    // The handheld overwrites the desktop.
    {"handheld wins: the same on both sides",
     {false, true, false, false, true, true},
     D::kKeep,
     R::kNone,
     L::kNone,
     false},
    {"handheld wins: the handheld's version replaces the host's",
     {false, true, false, false, true, false},
     D::kTakeHandheld,
     R::kNone,
     L::kReplacedOnDesktop,
     false},
    {"handheld wins: deleted on the handheld, deleted on the host",
     {false, true, true, false, true, false},
     D::kMarkDeleted,
     R::kNone,
     L::kNone,
     false},
    {"handheld wins: archived, deleted on the host and archived",
     {false, true, true, true, false, false},
     D::kMarkDeleted,
     R::kNone,
     L::kNone,
     true},
    {"handheld wins: a record the host does not hold is added",
     {false, false, false, false, true, false},
     D::kAppendHandheld,
     R::kNone,
     L::kNone,
     false},
    {"handheld wins: outside the window nothing is added",
     {false, false, false, false, false, false},
     D::kNone,
     R::kNone,
     L::kNone,
     false},
};

TEST(OverwriteRulesTest, EachCaseGetsItsPlan) {
  for (const Case& c : kCases) {
    const OverwritePlan plan = DecideOverwrite(c.facts);
    EXPECT_EQ(plan.desktop, c.desktop) << c.name;
    EXPECT_EQ(plan.remote, c.remote) << c.name;
    EXPECT_EQ(plan.line, c.line) << c.name;
    EXPECT_EQ(plan.archive, c.archive) << c.name;
  }
}

// Over every combination of facts: the handheld's version is never lost. Whatever the handheld
// loses (a record replaced or deleted there) goes to its archive file and is named in the log,
// and an archived record always reaches its archive. Content is read only where the host holds a
// live entry of a record that is still there.
TEST(OverwriteRulesTest, NothingTheHandheldLosesIsLostForGood) {
  for (int bits = 0; bits < 64; ++bits) {
    OverwriteFacts facts{(bits & 1) != 0, (bits & 2) != 0,  (bits & 4) != 0,
                         (bits & 8) != 0, (bits & 16) != 0, (bits & 32) != 0};
    if (facts.archived && !facts.gone) continue;  // an archived record is a removed one
    const OverwritePlan plan = DecideOverwrite(facts);
    const std::string name = "facts " + std::to_string(bits);
    if (plan.remote != R::kNone) {
      EXPECT_TRUE(plan.archive) << name;
      EXPECT_NE(plan.line, L::kNone) << name;
    }
    if (facts.archived) {
      EXPECT_TRUE(plan.archive) << name;
    }
    EXPECT_EQ(OverwriteComparesContent(facts), facts.held && !facts.gone) << name;
  }
}

}  // namespace
