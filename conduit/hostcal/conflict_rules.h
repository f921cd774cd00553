// The conflict rules for one non-repeating handheld record: what the host's tables say of the
// record's ID and what the handheld did to it decide what each table gets and which conflict line
// the log shows. The rules are a table (kConflictRules), read from the top, the first row that
// fits wins; DecideConflict looks a case up in it and touches nothing. MatchHandheldRecord gathers
// the facts, asks for the plan and carries it out.
#ifndef DBC_CONDUIT_HOSTCAL_CONFLICT_RULES_H_
#define DBC_CONDUIT_HOSTCAL_CONFLICT_RULES_H_

#include <stddef.h>
#include <stdint.h>

// What the host's tables hold for the handheld record's ID.
enum class HostSide : uint8_t {
  kNone,          // neither the extract nor the host's changes: the record is new on the handheld
  kHeld,          // the extract holds it and the host changed nothing of it
  kHeldNewEntry,  // the extract holds it as an entry new since the last run (the host's changes
                  // are known): a copy that kept the ID, or an entry moved into the window
  kDeleted,       // the host deleted it since the last run
  kChanged,       // the host changed it since the last run
};

// The facts about one handheld record that the rules read.
struct ConflictFacts {
  HostSide host = HostSide::kNone;
  bool gone = false;      // deleted or archived on the handheld
  bool modified = false;  // marked modified on the handheld
  // The handheld's content equals the host's version of it (the new entry for kHeldNewEntry, the
  // host's changed version for kChanged); only those two sides compare, it is false elsewhere.
  bool same_content = false;
};

// Whether the rules read same_content for this host side (the comparison costs a field walk, so
// it is made only where a rule looks at it).
bool ComparesContent(HostSide host);

// What happens to the desktop table, the host's side of the run.
enum class DesktopStep : uint8_t {
  kNone,
  kAddNew,         // pair with a new host entry of the same content, or append a copy with the
                   // record's ID (status added)
  kAppendCopy,     // append a copy with the record's ID (status added): both versions stay
  kAppendNewCopy,  // append a copy with ID 0 (status added): the handheld gives it a new ID
  kTakeHandheld,   // the host's entry takes the handheld's content, keeps its host entry number
                   // (status modified)
  kMarkDeleted,    // the host's entry of this ID is deleted (status deleted)
};

// What happens to the remote table, the handheld's side of the run.
enum class RemoteStep : uint8_t {
  kNone,
  kTakeHandheld,  // the remote record takes the handheld's content (written back unchanged)
  kMarkDeleted,   // the remote record is deleted (no host version goes back to the handheld)
};

// The conflict line in the log, and which record it names.
enum class ConflictLine : uint8_t { kNone, kModifiedBoth, kModifiedDeleted };
enum class LineRecord : uint8_t { kDesktop, kRemote };

struct ConflictPlan {
  DesktopStep desktop = DesktopStep::kNone;
  RemoteStep remote = RemoteStep::kNone;
  ConflictLine line = ConflictLine::kNone;
  LineRecord line_record = LineRecord::kDesktop;
  // An archived handheld record goes to its archive file unless its version stays as a record of
  // its own.
  bool may_archive = true;
};

// A condition on a flag: must be false, must be true, or either.
enum class Flag : uint8_t { kNo, kYes, kAny };

struct ConflictRule {
  HostSide host;
  Flag gone;
  Flag modified;
  Flag same_content;
  ConflictPlan plan;
  const char* reason;  // in words, for the test's messages and a reader of the table
};

extern const ConflictRule kConflictRules[];
extern const size_t kConflictRuleCount;

// The index in kConflictRules of the first row that fits the facts; kConflictRuleCount when none
// does (the table covers every case; its test checks that).
size_t FindConflictRule(const ConflictFacts& facts);

// The plan for the facts: the fitting row's plan, or an empty plan when no row fits.
ConflictPlan DecideConflict(const ConflictFacts& facts);

#endif  // DBC_CONDUIT_HOSTCAL_CONFLICT_RULES_H_
