// Comparing a handheld record with the host's version of it, and finding desktop entries by their
// content.
//
// The host calendar holds no categories: every entry read from an exchange file has category 0.
// And it holds a record's description, note and private flag only as the one folded text of an
// exchange-file line, which reads back differently from the handheld's texts (a description of at
// most 60 bytes, ":" for ";", "PERS: " for the private flag). A handheld record and the host's
// version of it therefore have the same content when they agree in every content field but the
// category and the texts, and their texts are either the same or fold to the same line text
// (FoldedRecordText): the handheld holds what the conduit read from the host, or the host holds
// what the handheld's texts fold to.
#ifndef DBC_CONDUIT_HOSTCAL_HOST_ENTRY_INDEX_H_
#define DBC_CONDUIT_HOSTCAL_HOST_ENTRY_INDEX_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CBaseRecord;
class CBaseTable;
class CDateBkRecord;
struct CTableRow;

// Whether fields 3 to 13 (start to repeat kind) of both records, the category excepted, are
// equal, description, note and private flag either equal or, for two Date Book records, of the
// same folded text; false when either record lacks one of them.
bool SameHostContent(const CBaseRecord& a, const CBaseRecord& b);

// The desktop entries that are still to be added to the handheld and carry no record ID (new host
// entries, changed occurrences, handheld versions of a conflict), by content. A run that failed
// after adding some of them to the handheld leaves those records marked changed there; the next
// run reads them as new handheld records and pairs each with its entry here instead of adding it
// to the handheld, and to the host, a second time.
class CHostEntryIndex {
 public:
  // Takes in the table's rows that are pending, or added with record ID 0.
  void Build(CBaseTable& desktop);
  // Takes in one more row (the record's), when it is such an entry.
  void Add(const CDateBkRecord& record);
  // The first row taken in whose content equals record's (category excepted), removed from the
  // index; null when there is none.
  CTableRow* Take(const CDateBkRecord& record);

 private:
  std::unordered_map<std::string, std::vector<CTableRow*>> rows_;
};

// The new host entries of one reading pass, the one place that hands them between the steps: the
// pass starts with Forget; a new handheld record asks Take for its entry (the index is built from
// the desktop table then, at the first ask: most runs never ask); every step that makes an entry
// to be added to the handheld without an ID (a changed occurrence, a handheld version of a
// conflict, the host's version of a retired single entry) Notes it, so that a later Take finds it
// (an entry made before the build is found by the build).
class CNewHostEntries {
 public:
  CNewHostEntries();
  ~CNewHostEntries();
  void Forget();
  // As CHostEntryIndex::Take; null also when the index cannot be allocated.
  CTableRow* Take(CBaseTable& desktop, const CDateBkRecord& record);
  void Note(const CDateBkRecord& entry);

 private:
  std::unique_ptr<CHostEntryIndex> index_;
};

#endif  // DBC_CONDUIT_HOSTCAL_HOST_ENTRY_INDEX_H_
