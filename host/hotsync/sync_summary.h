// The one-line summary that ends a "hotsync sync": how many entries the HotSync added, changed
// and deleted on the handheld and on the host.
//
// The handheld side compares the Date Book's records before and after the sync. The host side
// compares the exchange files that the sync leaves in the data folder: the extract file (the host
// calendar as the driver extracted it) with the backup file (what the host holds once the update
// was applied). Entries are matched by host entry number, except those the update added. The
// occurrences of a repeating handheld event, which the conduit deletes and adds anew at every
// sync, are matched by record ID and day, so that one written again unchanged is not counted.
#ifndef DBC_HOST_HOTSYNC_SYNC_SUMMARY_H_
#define DBC_HOST_HOTSYNC_SYNC_SUMMARY_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

struct CChangeCounts {
  int added = 0;
  int changed = 0;
  int deleted = 0;
};

// The data of the records of a handheld database that are not marked deleted, by record ID.
// False when the records cannot be read (a device image that a full disk left unreadable for now).
using CRecordSnapshot = std::map<uint32_t, std::vector<uint8_t>>;
bool SnapshotRecords(const std::string& database, CRecordSnapshot* snapshot);
CChangeCounts CompareSnapshots(const CRecordSnapshot& before, const CRecordSnapshot& after);

enum class CChangeKind { kAdded, kChanged, kDeleted };

// A handheld record that the sync added, changed or deleted: its data before (changed, deleted)
// and after (added, changed), empty where the record did not exist.
struct CRecordChange {
  CChangeKind kind = CChangeKind::kAdded;
  uint32_t id = 0;
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;
};
// The changes from `before` to `after`, in record ID order: added and changed, then deleted.
std::vector<CRecordChange> ListRecordChanges(const CRecordSnapshot& before,
                                             const CRecordSnapshot& after);

// One host entry as an exchange line shows it.
struct CHostEntry {
  std::string entry;  // the host entry number as written (4 bytes, blank when not set)
  std::string day;    // YYYYMMDD
  std::string start;  // HH:MM, blank for an untimed entry
  std::string end;
  std::string text;  // the folded record text: the description, ";", the note
};
// A host entry that the sync added, changed or deleted: `before` as the extract file had it
// (changed, deleted), `after` as the backup file has it (added, changed).
struct CHostChange {
  CChangeKind kind = CChangeKind::kAdded;
  CHostEntry before;
  CHostEntry after;
};

// How many of the changes (CRecordChange or CHostChange) were additions, changes and deletions.
template <typename Change>
CChangeCounts CountChanges(const std::vector<Change>& changes) {
  CChangeCounts counts;
  for (const Change& c : changes) {
    if (c.kind == CChangeKind::kAdded) ++counts.added;
    if (c.kind == CChangeKind::kChanged) ++counts.changed;
    if (c.kind == CChangeKind::kDeleted) ++counts.deleted;
  }
  return counts;
}

// Compares an extract file with a backup file: the changed entries, then the deleted ones in the
// extract's order, then the added ones in the backup's order. Answers false when either cannot
// be read as an exchange file.
bool ListHostChanges(const std::string& extract, const std::string& backup,
                     std::vector<CHostChange>* changes);
// The same, counted.
bool CountHostChanges(const std::string& extract, const std::string& backup, CChangeCounts* counts);

// "handheld: 1 added, 0 changed, 2 deleted; host: ..."; a side that is null is "not known".
std::string SummaryLine(const CChangeCounts* handheld, const CChangeCounts* host);

#endif  // DBC_HOST_HOTSYNC_SYNC_SUMMARY_H_
