// The rules of the sync types in which one side overwrites the other, for one non-repeating
// handheld record: what each table gets, which line the log shows and whether the handheld's
// version goes to its archive file. DecideOverwrite touches nothing; OverwriteHandheldRecord
// gathers the facts and carries the plan out.
#ifndef DBC_CONDUIT_HOSTCAL_OVERWRITE_RULES_H_
#define DBC_CONDUIT_HOSTCAL_OVERWRITE_RULES_H_

#include <stdint.h>

struct OverwriteFacts {
  bool desktop_wins = false;  // "desktop overwrites handheld"; else the handheld overwrites
  bool held = false;          // the extract holds a live entry of the record's ID that no
                              // handheld record has met yet
  bool gone = false;          // deleted or archived on the handheld
  bool archived = false;      // archived on the handheld
  bool in_window = false;     // the record's start lies in the date window
  // The handheld's content equals the host entry's (read only where the host holds a live entry
  // and the record is not gone).
  bool same_content = false;
};

enum class OverwriteDesktop : uint8_t {
  kNone,
  kKeep,            // the host's entry stands as it is (status unchanged)
  kMarkDeleted,     // the host's entry is deleted
  kTakeHandheld,    // the host's entry takes the handheld's content (status modified)
  kAppendHandheld,  // a copy of the handheld's record is added to the host
};

enum class OverwriteRemote : uint8_t {
  kNone,
  kSendHostVersion,  // the host's entry is written over the handheld's record
  // The record is paired with a new host entry of the same content when there is one (then the
  // rest of the plan is dropped); otherwise it is deleted on the handheld.
  kDeleteUnlessPaired,
};

enum class OverwriteLine : uint8_t {
  kNone,
  kReplacedOnHandheld,  // names the handheld's record
  kDeletedOnHandheld,   // names the handheld's record
  kReplacedOnDesktop,   // names the host's entry
};

struct OverwritePlan {
  OverwriteDesktop desktop = OverwriteDesktop::kNone;
  OverwriteRemote remote = OverwriteRemote::kNone;
  OverwriteLine line = OverwriteLine::kNone;
  bool archive = false;  // the handheld's version goes to its archive file
};

// Whether the rules read same_content for these facts.
bool OverwriteComparesContent(const OverwriteFacts& facts);

OverwritePlan DecideOverwrite(const OverwriteFacts& facts);

#endif  // DBC_CONDUIT_HOSTCAL_OVERWRITE_RULES_H_
