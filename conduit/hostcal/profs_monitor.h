// CProfsMonitor: the conduit monitor for the host calendar, the specialisation of CSyncMonitor
// that OpenConduit creates for every synchronisation.
//
// The host calendar keeps no change flags: the monitor finds the host's changes by comparing the
// extract (the desktop file) with the backup file saved at the end of the previous
// synchronisation, and the handheld's changes from the handheld's record flags. Repeating handheld
// events reach the host as one entry per occurrence inside the date window, written anew at every
// synchronisation; occurrences the host deleted or changed come back as exceptions.
//
// The work is split by concern:
//   profs_monitor.cc       construction, OpenRemoteDatabase, CreateLocalTable, the data folder's
//                          paths, RunSync: one turn, the saves at its end, the closing line
//   change_detection.cc    LoadLocalTables, DetectHostChanges: what the host changed
//   host_changes.cc        what the host changed, decided on plain values: nothing touched
//   occurrence_groups.cc   the groups of occurrence entries
//   repeating_events.cc    CompareOccurrenceGroups, ExpandRepeatingEvent
//   fast_slow_sync.cc      FastSync, SlowSync: the reading passes
//   conflict_rules.cc      the conflict rules as a table: facts in, plan out, nothing touched
//   record_match.cc        MatchHandheldRecord (gathers the facts, carries the plan out)
//   record_writes.cc       CopyRecordToTable, AddRemoteRecord, ChangeRemoteRecord, and
//                          SendHostChanges: the pass that writes to the handheld
//   record_log_line.cc     FormatRecordForLog: a record in a log line
//   host_entry_index.cc    content comparison without the category; new entries by content
//   sync_files.cc          the backup path and the saved category list
//   refusals.cc            records the handheld refused: kept to be sent again by the next run
//   overwrite.cc           the sync types in which one side overwrites the other
//   overwrite_rules.cc     their rules for one record: facts in, plan out, nothing touched
//   new_handheld.cc        a reset or different handheld: records paired by content, not by ID
#ifndef DBC_CONDUIT_HOSTCAL_PROFS_MONITOR_H_
#define DBC_CONDUIT_HOSTCAL_PROFS_MONITOR_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "conduit/engine/sync_monitor.h"
#include "conduit/hostcal/host_entry_index.h"
#include "conduit/hostcal/occurrence_groups.h"

class CProfsRecord;
class CProfsTable;
struct CSyncPass;
struct ConflictFacts;
struct ConflictPlan;
struct CTableRow;

// Extension of the per-category archive files of the Date Book.
constexpr char kDateBookArchiveExtension[] = ".DBA";

class CProfsMonitor : public CSyncMonitor {
 public:
  // Sets the Date Book record converter (left null when it cannot be allocated; the run then
  // fails with kErrNoConverter) and the archive extension. os must outlive the monitor.
  CProfsMonitor(const HotSyncProps& props, ModuleInstance module, COsServices& os);
  ~CProfsMonitor() override;

  // The date window: its first and last instant, seconds since 1970. Set once, before Execute.
  void SetWindow(int32_t window_start, int32_t window_end);
  int32_t window_start() const { return window_start_; }
  int32_t window_end() const { return window_end_; }

  // --- Virtual operations of CSyncMonitor, in their order ---

  // Opens the handheld database (creating it from the sync properties when it does not exist)
  // and allocates the remote table. 0, the sync manager's code, or kErrNoTable (the database is
  // then closed again).
  [[nodiscard]] int32_t OpenRemoteDatabase() override;
  // Loads the desktop file into the desktop table and, for sync types 0 and 1, the backup file,
  // and works out the host's changes (DetectHostChanges). The saved category list becomes the
  // desktop category list. 0; kErrLoadDesktop when the desktop file cannot be read (a broken
  // extract fails here) or a table cannot be made; kErrNoBackup when the backup file or the saved
  // category list cannot be read; the code of DetectHostChanges when the detection failed. A
  // missing desktop, backup or category file is not an error.
  [[nodiscard]] int32_t LoadLocalTables() override;
  // Appends a copy of record to table. 0 or kErrCopyRecord.
  [[nodiscard]] int32_t CopyRecordToTable(CBaseRecord& record, CBaseTable& table) override;
  // Writes a desktop record to the handheld as a new record and gives the record the handheld's
  // new ID. A record that already carries an ID replaces the handheld record of that ID only when
  // that record is the same entry left unchanged on the handheld; otherwise (no such record, a
  // record changed, removed or repeating on the handheld, or another desktop record carrying the
  // same ID) it is written under a new ID, so that nothing on the handheld is overwritten.
  // 0, kErrNoAddBuffer, kErrConvertToRemote or the sync manager's code.
  [[nodiscard]] int32_t AddRemoteRecord(CBaseRecord& record) override;
  // Writes a desktop record over the handheld record of its ID, keeping that record's category
  // (the host holds no categories) and, where the host's text is the one they fold to, its texts.
  // 0, kErrNoChangeBuffer, kErrConvertToRemote or the sync manager's code.
  [[nodiscard]] int32_t ChangeRemoteRecord(CBaseRecord& record) override;
  // Fast synchronisation: the handheld's changed records, then the repeating events whose
  // occurrences the host holds, then what lies in the window but the host does not hold yet
  // (repeating events not expanded in this run, records that entered the window), then the host's
  // changes. A handheld read that fails fails the run. 0 or the code that ended it.
  [[nodiscard]] int32_t FastSync() override;
  // Slow synchronisation: every handheld record, then the host's changes.
  [[nodiscard]] int32_t SlowSync() override;
  // A new, empty CDateBkTable in table. 0, or -1 (table null) when none could be allocated.
  [[nodiscard]] int32_t CreateLocalTable(std::unique_ptr<CBaseTable>& table) override;
  // As CSyncMonitor's, except that without a saved category list no handheld category counts as
  // deleted on the desktop, that desktop-overwrites-handheld without a saved list keeps the
  // handheld's categories (the host calendar has none to give), and that with a handheld whose
  // record IDs are not trusted categories are paired by name only and none counts as deleted.
  [[nodiscard]] int32_t SynchronizeCategories() override;
  // The sync loop: register, one turn per database, closing log line, unregister.
  [[nodiscard]] int32_t RunSync() override;
  // "       <description, at most 40>, <m/d/yyyy>, <h:mm><am|pm>" or "..., Untimed".
  void FormatRecordForLog(CBaseRecord& record, char* buffer) override;
  // The conduit's name (string IDS_CONDUIT_NAME), cut to fit size characters with the terminator.
  void GetConduitTitle(char* buffer, int32_t size) override;

  // --- Change detection ---
  // Marks the extract's entries by what the host did since the backup was saved (pending,
  // unchanged, or a status-2/4 copy in the remote table), groups the repeating entries of both
  // tables and compares the groups. 0, a sort error, or kErrCopyRecord.
  [[nodiscard]] int32_t DetectHostChanges();
  // The backup's single entries against the extract's (DetectHostChanges' second step). 0, a
  // sort error, or kErrCopyRecord.
  [[nodiscard]] int32_t CompareSingleEntries();

  // --- Occurrence groups and repeating events ---
  int32_t FindExtractGroup(uint32_t record_id) const { return extract_groups_.Find(record_id); }
  int32_t FindBackupGroup(uint32_t record_id) const { return backup_groups_.Find(record_id); }
  // Append a copy of record to the group of its record ID (a new group when there is none); out
  // is left on the copy. 0 or the append's code (out then null).
  [[nodiscard]] int32_t AddToExtractGroup(CBaseRecord& record, std::unique_ptr<CProfsRecord>& out);
  [[nodiscard]] int32_t AddToBackupGroup(CBaseRecord& record, std::unique_ptr<CProfsRecord>& out);
  // Turns the backup occurrences inside the current window that the extract no longer holds, or
  // holds changed, into exception days of the extract group (a changed one also into a new single
  // event in the desktop table), and extract occurrences that no backup occurrence accounts for
  // into new single events. Always 0.
  [[nodiscard]] int32_t CompareOccurrenceGroups();
  // Adds the exceptions of the event's group to the event (writing it back to the handheld
  // through the remote table when there are any), removes the group and, unless the event is
  // deleted or archived, appends one desktop entry per occurrence whose day lies in the window.
  // A single host entry of the event's ID (the record before it became repeating) leaves the
  // host; one the host changed meanwhile stays as a record of its own on both sides.
  // 0, kErrCopyRecord when the event (with its new exceptions) or an occurrence could not be
  // appended, or a sort's code.
  [[nodiscard]] int32_t ExpandRepeatingEvent(CProfsRecord& event, CProfsRecord& desktop,
                                             CProfsRecord& remote);

  // --- Matching and sending ---
  // Applies the conflict rules to one non-repeating handheld record. 0, a sort error,
  // kErrCopyRecord, the answer of Assign or of CopyToArchiveTable.
  [[nodiscard]] int32_t MatchHandheldRecord(CProfsRecord& handheld, CProfsRecord& desktop,
                                            CProfsRecord& remote);
  // Writes the remote table's changes and the desktop table's new entries to the handheld. A
  // record the handheld refuses is logged and kept for the next run; the pass goes on. 0,
  // kErrSortStatus, or the code that ended a pass (a failed archive copy included).
  [[nodiscard]] int32_t SendHostChanges(CProfsRecord& remote, CProfsRecord& desktop);
  // SendHostChanges' two halves: the desktop's new entries, then the remote table's changes.
  [[nodiscard]] int32_t SendNewRecords(CProfsRecord& desktop);
  [[nodiscard]] int32_t SendRecordChanges(CProfsRecord& remote);

  // Whether a start time lies in the date window: from its start to the end of the day of its
  // end, the whole local day. The repeating events' occurrences fill every day up to and
  // including that last one, and the host driver extracts the same days, so a single record on
  // the last day belongs to the window like an occurrence on it.
  bool InWindow(int32_t time) const;

 protected:
  // Read access for tests.
  CBaseTable* remote_table() const { return remote_table_.get(); }
  const COccurrenceGroups& extract_groups() const { return extract_groups_; }
  const COccurrenceGroups& backup_groups() const { return backup_groups_; }

 private:
  // One turn of the sync loop for the database at the database index; end_code may become 21.
  [[nodiscard]] int32_t RunTurn(int32_t* end_code);
  // Archives, saves the desktop file, the category list and the backup file, then clears the
  // handheld's sync flags and, when the archiving succeeded, purges its removed records.
  [[nodiscard]] int32_t SaveTurn(int32_t* end_code);
  // Says that the desktop file would hold `count` entries, more than an exchange file can, for
  // the window's days, and what the person can do.
  void LogTooManyEntries(int32_t count);
  // The reading passes share these steps.
  [[nodiscard]] int32_t StartPass(CSyncPass* pass);
  [[nodiscard]] int32_t ConvertHandheld(CSyncPass* pass, bool log_1970);
  [[nodiscard]] int32_t HandleHandheldRecord(CSyncPass* pass);
  [[nodiscard]] int32_t HandleRepeatingEvent(CSyncPass* pass);
  [[nodiscard]] int32_t FinishPass(CSyncPass* pass, int32_t result);
  [[nodiscard]] int32_t ExpandGroupEvents(CSyncPass* pass);
  [[nodiscard]] int32_t CatchUpHandheldRecords(CSyncPass* pass);
  // Whether the desktop or the remote table holds a record of this ID (the host holds it).
  bool HostHoldsRecord(uint32_t id);
  // MatchHandheldRecord's two halves: the facts about the record (the desktop or the remote cursor
  // left on the host's version of it), and the conflict rules' plan carried out on the tables.
  [[nodiscard]] int32_t GatherConflictFacts(CProfsRecord& handheld, CProfsRecord& desktop,
                                            CProfsRecord& remote, ConflictFacts* facts);
  [[nodiscard]] int32_t CarryOutConflictPlan(const ConflictPlan& plan, const ConflictFacts& facts,
                                             CProfsRecord& handheld, CProfsRecord& desktop,
                                             CProfsRecord& remote);
  // Pairs a new handheld record with a desktop entry of the same content that is still to be
  // added to the handheld (one that a failed run added already); true when paired.
  bool PairWithNewHostEntry(CProfsRecord& handheld);
  // Reads the handheld record of id into request (buffer allocated); the sync manager's code.
  [[nodiscard]] int32_t ReadHandheldRecord(uint32_t id, RecordRequest* request);
  // Whether the record's ID may be written over on the handheld (AddRemoteRecord).
  // Gives the host's version of a record (`record`) the texts of the handheld record read into
  // `request` where the host's text is what they fold to, and drops a "PERS: " that stands for
  // the private flag of a private handheld record.
  void KeepHandheldTexts(const RecordRequest& request, CBaseRecord& record);
  [[nodiscard]] int32_t ResolveAddTarget(CBaseRecord& record, RecordRequest* request);
  bool AnotherDesktopRecordHasId(CBaseRecord& record, uint32_t id);
  [[nodiscard]] int32_t CompareGroupPair(COccurrenceGroup* extract, const COccurrenceGroup& backup);
  // The host's single entries of a record that the handheld now holds as a repeating event.
  [[nodiscard]] int32_t RetireSingleEntries(CProfsRecord& event, bool gone);
  // Keeps the backup's version of an entry whose host change goes to the handheld in this run,
  // for the case that the handheld refuses the change. 0 or kErrCopyRecord.
  [[nodiscard]] int32_t KeepPreviousVersion(CProfsRecord& backup_record);
  // A record the handheld refused (kSyncErrRecordRefused, kSyncErrRecordGone): the run goes on,
  // ends with the closing line of a run that met a problem, and the backup is saved so that the
  // next run sends the record again.
  void NoteRefusedAdd(CProfsRecord& desktop);
  void NoteRefusedChange(CProfsRecord& remote);
  void NoteRefusedDelete(CProfsRecord& remote);
  // Puts what the refused records need into the desktop table before it is saved as the backup
  // (after the update): the desktop entries whose change did not reach the handheld leave it,
  // the backup's versions of them come back. 0 or kErrCopyRecord.
  [[nodiscard]] int32_t KeepRefusedInBackup();
  // The host's version of an occurrence as a single event of its own (ID 0, added); with the
  // handheld's event read into `event`, the texts of that event where the host's are what they
  // fold to. 0 or the append's code.
  [[nodiscard]] int32_t AppendSingleFromOccurrence(CProfsRecord& occurrence,
                                                   const RecordRequest* event = nullptr);

  // --- One side overwrites the other (sync types 2 and 3) ---
  // Whether the sync type is one in which one side's entries replace the other's in the window.
  bool Overwrites() const;
  bool DesktopOverwrites() const;
  // Marks the extract's single entries pending (not yet met by a handheld record) and moves its
  // occurrence entries into their extract groups, each marked deleted on the host: the handheld
  // event is expanded anew. 0, or the code of a group that could not take an entry.
  [[nodiscard]] int32_t GroupExtractEntries();
  // The winner's version of one handheld record (repeating events included). 0 or a code.
  [[nodiscard]] int32_t OverwriteHandheldRecord(CSyncPass* pass);
  [[nodiscard]] int32_t OverwriteRepeatingEvent(CSyncPass* pass);
  // The event's occurrences in the window as ExpandRepeatingEvent makes them, appended to table,
  // with their rows, local days and start times. 0 or kErrCopyRecord.
  [[nodiscard]] int32_t ExpectedOccurrences(CProfsRecord& event, CProfsTable& table,
                                            std::vector<CTableRow*>* rows,
                                            std::vector<int64_t>* days,
                                            std::vector<int32_t>* starts);
  // After the reading pass: the extract entries that no handheld record met are deleted on the
  // host (the handheld wins) or are left to be added to the handheld, with the occurrences of
  // events the handheld no longer holds as single events (the desktop wins).
  [[nodiscard]] int32_t SettleOverwrite();
  // The live (not deleted) desktop entry of this ID into desktop; false when there is none.
  bool FindLiveEntry(uint32_t id, CProfsRecord& desktop);
  // Turns the occurrence entries of the extract group at index into single events, then removes
  // the group.
  [[nodiscard]] int32_t GroupToSingles(int32_t index);

  // --- A handheld whose record IDs cannot be trusted ---
  // Whether the handheld is not the one the backup was made with: the host says it is new or
  // reset (first-sync value 2), or, while the backup lists records the handheld received, its
  // Date Book had to be created, or a slow sync of a handheld called known finds one of those
  // records missing altogether (every record is read for this, by index).
  bool RecordIdsUntrusted();
  // Makes every extract entry a single event without a record ID, pending: nothing is deleted or
  // changed on the handheld by ID, every entry is paired with a handheld record by content or
  // added to the handheld, and the handheld's records reach the host as new.
  void ForgetRecordIds();
  // Gives the desktop categories whose names the handheld does not hold an ID that no handheld
  // category uses, so that a handheld category is never renamed after one of the desktop's.
  void SeparateCategoryIds();
  [[nodiscard]] int32_t LoadCategoryList();
  std::string DataFolder() const;
  std::string LocalFileName() const;
  std::string DesktopPath() const;
  std::string BackupPath() const;
  std::string UpdatePath() const;
  std::string CategoryListPath() const;

  int32_t window_start_ = 0;
  int32_t window_end_ = 0;
  COccurrenceGroups extract_groups_;
  COccurrenceGroups backup_groups_;
  // Record IDs of the repeating events expanded in this run.
  std::unordered_set<uint32_t> expanded_events_;
  // Desktop entries still to be added to the handheld, by content, for the current pass.
  CNewHostEntries new_host_entries_;
  // Whether a saved category list was loaded as the desktop category list.
  bool category_list_loaded_ = false;
  // Whether a backup was read, so that a pending desktop entry is one the host made or moved into
  // the window since the last run (without a backup every entry is pending).
  bool host_changes_known_ = false;
  // Whether the handheld refused a record in this run.
  bool records_refused_ = false;
  // The backup's versions of the entries whose host change is sent in this run (made when needed).
  std::unique_ptr<CProfsTable> previous_versions_;
  // Desktop rows that must not reach the backup as they are, and the rows that stand there in
  // their place, for the records the handheld refused.
  std::vector<CTableRow*> rows_left_out_of_backup_;
  std::unique_ptr<CProfsTable> rows_kept_in_backup_;
  // Whether a row could not be kept: the backup must then not be saved.
  bool rows_kept_in_backup_failed_ = false;
  // Whether OpenRemoteDatabase had to create the Date Book database.
  bool database_created_ = false;
  // Whether the handheld's record IDs are ignored in this run (RecordIdsUntrusted).
  bool ids_untrusted_ = false;
};

#endif  // DBC_CONDUIT_HOSTCAL_PROFS_MONITOR_H_
