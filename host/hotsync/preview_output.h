// How hotsync sync --dry-run shows what its rehearsal did: the changes on each side with the
// versions before and after, the conflicts its log reports (with both versions where the
// rehearsal shows them), and the summary line of a real sync; with json, one JSON object per
// line in the style of the log's JSON output.
#ifndef DBC_HOST_HOTSYNC_PREVIEW_OUTPUT_H_
#define DBC_HOST_HOTSYNC_PREVIEW_OUTPUT_H_

#include <string>
#include <vector>

#include "host/hotsync/preview_command.h"
#include "host/hotsync/sync_summary.h"

// Prints the preview of `user`'s sync. A side whose changes are null is not known (its summary
// says so and nothing is listed for it); a failed rehearsal's log is printed before the lists.
void PrintPreview(const std::string& user, const CSyncRehearsal& rehearsal,
                  const std::vector<CRecordChange>* handheld, const std::vector<CHostChange>* host,
                  bool json);

#endif  // DBC_HOST_HOTSYNC_PREVIEW_OUTPUT_H_
