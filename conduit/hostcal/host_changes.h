// What the host did since the last synchronisation, decided on plain values. The host calendar
// keeps no change flags: its changes are found by comparing the extract with the backup saved at
// the end of the last run. DetectHostChanges and CompareGroupPair gather the values from the
// tables, ask these functions for a plan, and carry it out; the functions touch nothing.
#ifndef DBC_CONDUIT_HOSTCAL_HOST_CHANGES_H_
#define DBC_CONDUIT_HOSTCAL_HOST_CHANGES_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

// What the host did to a single entry of the last run that the handheld holds under its ID.
enum class HostChange : uint8_t {
  kUnchanged,  // the extract holds it as it was
  kChanged,    // the extract holds it with another content: the change goes to the handheld
  kDeleted,    // the extract no longer holds its ID: the handheld record is deleted
};

// in_extract: the extract holds an entry of the ID; same_content: that entry equals the backup's.
HostChange DecideHostChange(bool in_extract, bool same_content);

// What the host did to the occurrence entries of one repeating handheld event, the extract's
// against the backup's. Only occurrences whose day lies in the window take part: the window moves
// on every day, so yesterday's occurrence is missing from today's extract although nobody deleted
// it.
struct OccurrencePlan {
  // Extract occurrences (indices into extract_days) that become single events of their own, in
  // the order they are to be appended: each one the host changed, in the backup's order, then
  // each one that no backup occurrence accounts for (moved or copied to its day), by day.
  std::vector<size_t> singles;
  // Backup occurrences (indices into backup_days) whose days become exceptions of the event: the
  // host deleted or changed them, in the backup's order.
  std::vector<size_t> exceptions;
};

// extract_days and backup_days: the local day of each occurrence, in table order. The backup's
// occurrence of a day pairs with the first extract occurrence of that day not yet paired;
// same(e, b) says whether extract occurrence e has the content of backup occurrence b, and is
// asked only of pairs.
OccurrencePlan PlanOccurrenceGroup(const std::vector<int64_t>& extract_days,
                                   const std::vector<int64_t>& backup_days, int64_t first_day,
                                   int64_t last_day,
                                   const std::function<bool(size_t, size_t)>& same);

// When the desktop overwrites the handheld, the host's occurrences of a repeating event against the
// event's own occurrences in the window: each of the event's occurrences is shown by the first
// host occurrence of its day not yet taken that has its content (same(h, e)); one that none shows
// becomes an exception of the event, and a host occurrence that shows none a single event.
struct OverwrittenOccurrences {
  std::vector<size_t> exceptions;  // indices into expected_days, in order
  std::vector<size_t> singles;     // indices into host_days, in table order
};
OverwrittenOccurrences PlanOverwrittenOccurrences(const std::vector<int64_t>& host_days,
                                                  const std::vector<int64_t>& expected_days,
                                                  const std::function<bool(size_t, size_t)>& same);

// A record that the handheld changed from a single event into a repeating one keeps its ID, so the
// host's single entries of that ID are the record's old version: they leave the host, where the
// occurrences stand for the record now. What the host did to the old version meanwhile decides
// the rest, as read from the remote table's copies of the ID and the desktop entries of the ID.

// A copy in the remote table of the ID, not repeating: what the host's change detection sends to
// the handheld.
enum class HostCopy : uint8_t { kOther, kChanged, kDeleted };

// A desktop entry of the ID.
struct SingleEntryFacts {
  bool single_unchanged = false;  // not repeating, and the host's part of it is known unchanged
  bool host_version = false;      // its content equals a kChanged copy's: the host's new version
};

struct RetirePlan {
  // Copies withdrawn (set unchanged): the host's change or deletion is not written over the
  // repeating event.
  std::vector<size_t> copies_withdrawn;
  // How many "modified on the handheld, deleted on the host" lines the log gets (the host deleted
  // the old version of an event the handheld changed).
  size_t modified_deleted_lines = 0;
  // Entries that leave the host: the old version.
  std::vector<size_t> entries_deleted;
  // Entries kept as records of their own on both sides (without the ID, pending, logged as a
  // conflict): the host's changed version of the old one.
  std::vector<size_t> entries_kept;
};

// gone: the event was deleted or archived on the handheld (the ordinary rules then apply to the
// host's versions, which come back to the handheld); event_modified: the handheld marks it
// modified.
RetirePlan PlanRetiredSingles(bool gone, bool event_modified, const std::vector<HostCopy>& copies,
                              const std::vector<SingleEntryFacts>& entries);

#endif  // DBC_CONDUIT_HOSTCAL_HOST_CHANGES_H_
