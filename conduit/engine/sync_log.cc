// The HotSync log messages of the monitor: one operation per kind of conflict or failure, each a
// fixed sequence of lines from the string table, preceded once per run by the conduit heading.
//
// Every line is built in a buffer of kLogLineSize characters, the terminator included. Composed
// lines carry names that come from category lists; a name too long for the line is cut, so the
// line stays inside its buffer.
#include <stdio.h>
#include <string.h>

#include "conduit/engine/sync_monitor.h"
#include "conduit/resources/string_table.h"
#include "sdk/hotsync_log.h"

namespace {

// Message activity codes of the log.
enum : int32_t {
  kActModifiedBothArchived = 1,
  kActModifiedDeleted = 2,
  kActTooManyCategories = 3,
  kActCategoryDeleted = 4,
  kActMovedTo1970 = 5,
  kActMoveToUnfiledFailed = 7,
  kActReadRemoteFailed = 8,
  kActAddRemoteFailed = 9,
  kActPurgeRemoteFailed = 10,
  kActChangeRemoteFailed = 11,
  kActDeleteRemoteFailed = 12,
  kActCopyToLocalFailed = 13,
  kActOverwritten = 14,
  kActMatchedByContent = 15,
  kActArchiveFailed = 16,
  kActSaveLocalFailed = 17,
};

constexpr int32_t kLogFlag = 0;

const char kHeadingPrefix[] = "-- ";
const char kLinePrefix[] = "   - ";

// A log line under construction: appends are cut at the buffer's end, which always keeps its
// terminator.
class CLogLine {
 public:
  CLogLine() { memset(text_, 0, sizeof(text_)); }
  void Append(const char* part) {
    if (part == nullptr) return;
    size_t room = sizeof(text_) - 1 - length_;
    size_t n = strnlen(part, room);
    memcpy(text_ + length_, part, n);
    length_ += n;
    text_[length_] = '\0';
  }
  const char* text() const { return text_; }

 private:
  char text_[kLogLineSize];
  size_t length_ = 0;
};

void WriteLine(const char* text, int32_t activity) {
  HsLogAddEntry(text, activity, kLogFlag);
}

}  // namespace

void CSyncMonitor::LoadLogString(uint32_t id, char* buffer) {
  memset(buffer, 0, kLogLineSize);
  os_.LoadString(module_, id, buffer, kLogLineSize);
  buffer[kLogLineSize - 1] = '\0';
}

void CSyncMonitor::LogString(uint32_t id, int32_t activity) {
  char line[kLogLineSize];
  LoadLogString(id, line);
  WriteLine(line, activity);
}

void CSyncMonitor::LogRecordDescription(CBaseRecord& record) {
  char line[kLogLineSize];
  memset(line, 0, sizeof(line));
  FormatRecordForLog(record, line);
  line[kLogLineSize - 1] = '\0';
  WriteLine(line, kActivityText);
}

// The log answers 0 until the run's first message was added, so the heading stands once, before
// the first message of the run, and not at all in a run without messages.
void CSyncMonitor::LogConduitHeading() {
  if (HsLogState() != 0) return;
  char title[kLogLineSize];
  memset(title, 0, sizeof(title));
  GetConduitTitle(title, kLogLineSize);
  title[kLogLineSize - 1] = '\0';
  CLogLine line;
  line.Append(kHeadingPrefix);
  line.Append(title);
  WriteLine(line.text(), kActivityText);
}

void CSyncMonitor::LogModifiedBothArchived(CBaseRecord& record) {
  LogConduitHeading();
  LogString(IDS_MODIFIED_BOTH_ARCHIVED_1, kActModifiedBothArchived);
  LogRecordDescription(record);
  LogString(IDS_MODIFIED_BOTH_ARCHIVED_2, kActivityText);
  LogString(IDS_MODIFIED_BOTH_ARCHIVED_3, kActivityText);
}

void CSyncMonitor::LogModifiedDeleted(CBaseRecord& record) {
  LogConduitHeading();
  LogString(IDS_MODIFIED_DELETED_1, kActModifiedDeleted);
  LogString(IDS_MODIFIED_DELETED_2, kActivityText);
  LogRecordDescription(record);
}

void CSyncMonitor::LogOverwritten(CBaseRecord& record, uint32_t message_id) {
  LogConduitHeading();
  LogString(message_id, kActOverwritten);
  LogRecordDescription(record);
}

void CSyncMonitor::LogMatchedByContent() {
  LogConduitHeading();
  LogString(IDS_MATCHED_BY_CONTENT_1, kActMatchedByContent);
  LogString(IDS_MATCHED_BY_CONTENT_2, kActivityText);
}

void CSyncMonitor::LogTooManyCategories(const char* category_name) {
  LogConduitHeading();
  char part[kLogLineSize];
  CLogLine line;
  LoadLogString(IDS_TOO_MANY_CATEGORIES_1, part);
  line.Append(part);
  line.Append(" '");
  line.Append(category_name);
  line.Append("'");
  WriteLine(line.text(), kActTooManyCategories);
  LogString(IDS_TOO_MANY_CATEGORIES_2, kActivityText);
}

void CSyncMonitor::LogCategoryDeleted(const char* category_name, const char* platform_word) {
  LogConduitHeading();
  char part[kLogLineSize];
  CLogLine line;
  line.Append(kLinePrefix);
  line.Append(platform_word);
  line.Append(" ");
  LoadLogString(IDS_CATEGORY, part);
  line.Append(part);
  line.Append(" '");
  line.Append(category_name);
  line.Append("' ");
  LoadLogString(IDS_CATEGORY_DELETED_1, part);
  line.Append(part);
  WriteLine(line.text(), kActCategoryDeleted);
  LogString(IDS_CATEGORY_DELETED_2, kActivityText);
}

void CSyncMonitor::LogMovedTo1970(CBaseRecord& record) {
  LogConduitHeading();
  LogString(IDS_BEFORE_1970_1, kActMovedTo1970);
  LogString(IDS_BEFORE_1970_2, kActivityText);
  LogRecordDescription(record);
}

void CSyncMonitor::LogMoveToUnfiledFailed(const char* category_name) {
  LogConduitHeading();
  char part[kLogLineSize];
  CLogLine line;
  LoadLogString(IDS_MOVE_TO_UNFILED_FAILED_1, part);
  line.Append(part);
  line.Append(category_name);
  LoadLogString(IDS_MOVE_TO_UNFILED_FAILED_2, part);
  line.Append(part);
  WriteLine(line.text(), kActMoveToUnfiledFailed);
  LogString(IDS_CHECK_CONNECTIONS, kActivityText);
}

void CSyncMonitor::LogReadRemoteFailed(int32_t, const RecordRequest* request) {
  LogConduitHeading();
  LogString(IDS_READ_NEXT_FAILED, kActReadRemoteFailed);
  // The handheld gives the size of a record that did not fit, and its first bytes: a record
  // larger than a Date Book record may be is named, since checking connections cannot help.
  if (request != nullptr && request->data_size > request->buffer_size) {
    char line[kLogLineSize];
    int length = snprintf(line, sizeof line, "     Record ID %u holds %u bytes, more than the %u",
                          static_cast<unsigned>(request->record_id),
                          static_cast<unsigned>(request->data_size),
                          static_cast<unsigned>(request->buffer_size));
    if (request->buffer != nullptr && request->buffer_size >= 6 && length > 0 &&
        static_cast<size_t>(length) < sizeof line) {
      const unsigned word = (static_cast<unsigned>(request->buffer[4]) << 8) | request->buffer[5];
      length += snprintf(line + length, sizeof line - static_cast<size_t>(length),
                         " a record may hold; dated %04u-%02u-%02u", (word >> 9) + 1904,
                         (word >> 5) & 15, word & 31);
    }
    WriteLine(line, kActivityText);
    WriteLine("     Delete it or shorten its texts on the handheld, then HotSync again.",
              kActivityText);
    return;
  }
  LogString(IDS_CHECK_CONNECTIONS, kActivityText);
}

void CSyncMonitor::LogAddRemoteFailed(CBaseRecord& record, int32_t) {
  LogConduitHeading();
  LogString(IDS_COPY_TO_HANDHELD_FAILED, kActAddRemoteFailed);
  LogRecordDescription(record);
  LogString(IDS_HANDHELD_FULL, kActivityText);
}

void CSyncMonitor::LogPurgeRemoteFailed(int32_t) {
  LogConduitHeading();
  LogString(IDS_PURGE_FAILED, kActPurgeRemoteFailed);
  LogString(IDS_CHECK_CONNECTIONS, kActivityText);
}

void CSyncMonitor::LogChangeRemoteFailed(CBaseRecord& record, int32_t) {
  LogConduitHeading();
  LogString(IDS_MODIFY_FAILED, kActChangeRemoteFailed);
  LogRecordDescription(record);
  LogString(IDS_CHECK_CONNECTIONS, kActivityText);
}

void CSyncMonitor::LogDeleteRemoteFailed(CBaseRecord& record, int32_t) {
  LogConduitHeading();
  LogString(IDS_DELETE_FAILED, kActDeleteRemoteFailed);
  LogRecordDescription(record);
  LogString(IDS_CHECK_CONNECTIONS, kActivityText);
}

void CSyncMonitor::LogCopyToLocalFailed(CBaseRecord& record) {
  LogConduitHeading();
  LogString(IDS_COPY_TO_DESKTOP_FAILED, kActCopyToLocalFailed);
  LogRecordDescription(record);
}

void CSyncMonitor::LogArchiveFailed() {
  LogConduitHeading();
  LogString(IDS_ARCHIVE_FAILED, kActArchiveFailed);
  LogString(IDS_DESKTOP_DISK_FULL, kActivityText);
}

void CSyncMonitor::LogSaveLocalFailed() {
  LogConduitHeading();
  LogString(IDS_SAVE_FAILED, kActSaveLocalFailed);
  LogString(IDS_DESKTOP_DISK_FULL, kActivityText);
}

// This message has no activity code of its own: its lines are plain text, so that a run that
// failed here says why without a code that a reader of the log would take for another message.
void CSyncMonitor::LogClearFlagsFailed() {
  LogConduitHeading();
  LogString(IDS_CLEAR_FLAGS_FAILED, kActivityText);
  LogString(IDS_CHECK_CONNECTIONS, kActivityText);
}

void CSyncMonitor::LogHandheldEndFailed(bool closing, int32_t code) {
  LogConduitHeading();
  char line[kLogLineSize];
  snprintf(line, sizeof line,
           closing ? "   - Could not close the Date Book on the handheld (error %d)."
                   : "   - Could not end the HotSync session with the handheld (error %d).",
           static_cast<int>(code));
  WriteLine(line, kActivityText);
  LogString(IDS_CHECK_CONNECTIONS, kActivityText);
}

void CSyncMonitor::LogHandheldRecordUnreadable(const RecordRequest& request) {
  LogConduitHeading();
  LogString(IDS_COPY_TO_DESKTOP_FAILED, kActCopyToLocalFailed);
  char line[kLogLineSize];
  int length =
      snprintf(line, sizeof line, "     Record ID %u, %u bytes",
               static_cast<unsigned>(request.record_id), static_cast<unsigned>(request.data_size));
  // The date word follows the start and end times: year since 1904, month, day.
  if (request.buffer != nullptr && request.data_size >= 6 && length > 0 &&
      static_cast<size_t>(length) < sizeof line) {
    const unsigned word = (static_cast<unsigned>(request.buffer[4]) << 8) | request.buffer[5];
    length += snprintf(line + length, sizeof line - static_cast<size_t>(length),
                       ", dated %04u-%02u-%02u", (word >> 9) + 1904, (word >> 5) & 15, word & 31);
  }
  if (length > 0 && static_cast<size_t>(length) < sizeof line) {
    snprintf(line + length, sizeof line - static_cast<size_t>(length),
             ": the conduit cannot read it; delete it or enter it anew.");
  }
  WriteLine(line, kActivityText);
}
