#include "conduit/hostcal/conflict_rules.h"

namespace {

constexpr Flag kNo = Flag::kNo;
constexpr Flag kYes = Flag::kYes;
constexpr Flag kAny = Flag::kAny;

constexpr ConflictPlan Plan(DesktopStep desktop, RemoteStep remote = RemoteStep::kNone,
                            ConflictLine line = ConflictLine::kNone,
                            LineRecord line_record = LineRecord::kDesktop,
                            bool may_archive = true) {
  return ConflictPlan{desktop, remote, line, line_record, may_archive};
}

constexpr ConflictPlan kNothing = Plan(DesktopStep::kNone);

bool Fits(Flag condition, bool value) {
  return condition == Flag::kAny || (condition == Flag::kYes) == value;
}

}  // namespace

// Row for row the rules of a synchronisation for a non-repeating record, by what the host did
// (found by comparing the extract with the backup) and what the handheld did (its record flags).
// "Gone" is deleted or archived on the handheld. Every host side ends on a row that fits all
// cases, so that the first fitting row is always found.
const ConflictRule kConflictRules[] = {
    // New on the handheld.
    {HostSide::kNone, kYes, kAny, kAny, kNothing, "removed before the host ever had it"},
    {HostSide::kNone, kNo, kAny, kAny, Plan(DesktopStep::kAddNew), "new: goes to the host"},

    // The host holds the ID in an entry new since the last run: a handheld change or removal
    // keeps both versions; the host's entry stays new and reaches the handheld under a new ID.
    {HostSide::kHeldNewEntry, kYes, kAny, kAny,
     Plan(DesktopStep::kNone, RemoteStep::kNone, ConflictLine::kModifiedDeleted),
     "new on the host, removed on the handheld: the host's entry stays"},
    {HostSide::kHeldNewEntry, kNo, kYes, kNo,
     Plan(DesktopStep::kAppendCopy, RemoteStep::kNone, ConflictLine::kModifiedBoth),
     "new on the host, changed differently on the handheld: both stay"},
    {HostSide::kHeldNewEntry, kNo, kAny, kAny, Plan(DesktopStep::kTakeHandheld),
     "new on the host, the same on the handheld: the host takes the handheld's content"},

    // The host holds it unchanged.
    {HostSide::kHeld, kYes, kAny, kAny, Plan(DesktopStep::kMarkDeleted),
     "removed on the handheld: deleted on the host"},
    {HostSide::kHeld, kNo, kAny, kAny, Plan(DesktopStep::kTakeHandheld),
     "the host takes the handheld's content"},

    // The host deleted it: a version changed on the handheld survives on both sides.
    {HostSide::kDeleted, kNo, kYes, kAny,
     Plan(DesktopStep::kAppendCopy, RemoteStep::kTakeHandheld, ConflictLine::kModifiedDeleted),
     "deleted on the host, changed on the handheld: the handheld's version stays on both"},
    {HostSide::kDeleted, kAny, kAny, kAny, kNothing,
     "deleted on the host: deleted on the handheld"},

    // The host changed it.
    {HostSide::kChanged, kYes, kAny, kYes,
     Plan(DesktopStep::kMarkDeleted, RemoteStep::kMarkDeleted),
     "changed on the host, removed on the handheld with the same content: deleted on both"},
    {HostSide::kChanged, kYes, kYes, kNo,
     Plan(DesktopStep::kAppendNewCopy, RemoteStep::kNone, ConflictLine::kModifiedBoth,
          LineRecord::kDesktop, false),
     "changed on the host, changed then removed on the handheld: both versions stay, not archived"},
    {HostSide::kChanged, kYes, kNo, kNo,
     Plan(DesktopStep::kNone, RemoteStep::kNone, ConflictLine::kModifiedDeleted,
          LineRecord::kRemote),
     "changed on the host, removed on the handheld: the host's version comes back"},
    {HostSide::kChanged, kNo, kYes, kNo,
     Plan(DesktopStep::kAppendNewCopy, RemoteStep::kNone, ConflictLine::kModifiedBoth),
     "changed differently on both: both versions stay on both sides"},
    {HostSide::kChanged, kAny, kAny, kAny, kNothing,
     "changed on the host only, or the same way on both: the host's version goes to the handheld"},
};

const size_t kConflictRuleCount = sizeof kConflictRules / sizeof kConflictRules[0];

bool ComparesContent(HostSide host) {
  return host == HostSide::kHeldNewEntry || host == HostSide::kChanged;
}

size_t FindConflictRule(const ConflictFacts& facts) {
  const bool same = ComparesContent(facts.host) && facts.same_content;
  for (size_t i = 0; i < kConflictRuleCount; ++i) {
    const ConflictRule& rule = kConflictRules[i];
    if (rule.host == facts.host && Fits(rule.gone, facts.gone) &&
        Fits(rule.modified, facts.modified) && Fits(rule.same_content, same)) {
      return i;
    }
  }
  return kConflictRuleCount;
}

ConflictPlan DecideConflict(const ConflictFacts& facts) {
  const size_t row = FindConflictRule(facts);
  return row < kConflictRuleCount ? kConflictRules[row].plan : ConflictPlan{};
}
