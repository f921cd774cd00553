// hotsync sync --dry-run: what a HotSync would do, without changing anything.
//
// The sync is rehearsed on copies: the device image, the settings store, the user's data folder
// and the host calendar are copied into a temporary home (a folder under the system's temporary
// folder, removed at the end, also when the rehearsal fails), the settings of the copy are
// pointed at the copied calendar, and the same sync (the conduit and the real host driver) runs
// there. What it changed on the copies is then listed: the handheld's records from the device
// image before and after, the host's entries from the extract and backup files the rehearsal
// left, the conflicts its log reports, and the summary line of a real sync.
//
// The iCalendar driver's host is a file, which is copied. The CalDAV driver's configuration and
// its state of the collection are copied, and the copy of the configuration says "rehearsal =
// yes": the rehearsal's extract reads the server as a sync's does, its update changes only the
// copied state and sends nothing. With any other driver the preview is refused before anything
// is run. The home's sync lock is held while the files are copied and the
// rehearsal runs, so that no sync changes them meanwhile; the lock file's note (the process that
// holds it) is the one thing of the home the preview writes.
#ifndef DBC_HOST_HOTSYNC_PREVIEW_COMMAND_H_
#define DBC_HOST_HOTSYNC_PREVIEW_COMMAND_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "host/hotsync/hotsync_options.h"
#include "host/log/log_control.h"

// What RunSync hands back from a rehearsal instead of printing it.
struct CSyncRehearsal {
  int32_t result = 0;   // OpenConduit's answer
  bool failed = false;  // the answer or the log says that the sync failed
  std::vector<HsLogEntry> entries;
};

// The sync options that a preview passes on to its rehearsal.
struct CPreviewRequest {
  bool json = false;
  bool has_type = false;
  int32_t type = 0;
  bool has_first_sync = false;
  int32_t first_sync = 0;
  int32_t wait_seconds = 0;  // for the home's sync lock
};

// Runs the preview for the home and user of `options` and prints it. Answers kExitOk when the
// rehearsed sync succeeded, kExitFailed when it failed (its log is printed), kExitUsage when no
// rehearsal could be run (the reason on standard error).
int RunPreview(const HotSyncOptions& options, const CPreviewRequest& request,
               OpenConduitFn linked_open);

// The host calendar's file as the iCalendar driver finds it: HLLName itself when it is an
// absolute path, else HLLName in the HLLPath folder.
std::string HostCalendarPath(const std::string& hll_path, const std::string& hll_name);

// Whether the driver program `driver_path` names is the driver `driver_name` ("ical_driver",
// "caldav_driver"; on Windows also with ".exe"; in any folder).
bool IsDriverNamed(const std::string& driver_path, const std::string& driver_name);

#endif  // DBC_HOST_HOTSYNC_PREVIEW_COMMAND_H_
