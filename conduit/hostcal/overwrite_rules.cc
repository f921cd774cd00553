#include "conduit/hostcal/overwrite_rules.h"

bool OverwriteComparesContent(const OverwriteFacts& facts) {
  return facts.held && !facts.gone;
}

// Inside the window both sides end with the winner's entries: the loser's version of a record is
// replaced, the loser's entries that the winner does not hold are deleted, the winner's that the
// loser does not hold are added; what lies outside the window stays. Every version the handheld
// loses is named in the log and goes to its archive file, so that nothing the person made is lost
// for good; an archived handheld record goes there as in every sync.
OverwritePlan DecideOverwrite(const OverwriteFacts& facts) {
  OverwritePlan plan;
  if (facts.desktop_wins) {
    if (facts.held && !facts.gone) {
      plan.desktop = OverwriteDesktop::kKeep;
      if (!facts.same_content) {
        plan.remote = OverwriteRemote::kSendHostVersion;
        plan.line = OverwriteLine::kReplacedOnHandheld;
        plan.archive = true;
      }
    } else if (!facts.held && !facts.gone && facts.in_window) {
      plan.remote = OverwriteRemote::kDeleteUnlessPaired;
      plan.line = OverwriteLine::kDeletedOnHandheld;
      plan.archive = true;
    } else {
      // A host entry whose handheld record is gone stays to be added: it is written back under a
      // new ID.
      plan.archive = facts.archived;
    }
    return plan;
  }
  if (facts.held) {
    if (facts.gone) {
      plan.desktop = OverwriteDesktop::kMarkDeleted;
    } else if (facts.same_content) {
      plan.desktop = OverwriteDesktop::kKeep;
    } else {
      plan.desktop = OverwriteDesktop::kTakeHandheld;
      plan.line = OverwriteLine::kReplacedOnDesktop;
    }
  } else if (!facts.gone && facts.in_window) {
    plan.desktop = OverwriteDesktop::kAppendHandheld;
  }
  plan.archive = facts.archived;
  return plan;
}
