/*
 * Names the fault-injection operations for the command line and implements CDeviceFaults. OnCall
 * counts each call under its own operation and, except for yields and file operations, under
 * "any"; it notes the call in the trace, then checks the lost link and finally the standing rules.
 * FailCall, CrashAt and LoseLinkAfter turn "the nth call from now" into an absolute count at which
 * they fire. Clear drops the rules but keeps the counts; ResetCounts drops both.
 */
#include "host/device/device_faults.h"

#include <cstdlib>
#include <string>

namespace {

// The order must match the DeviceOp enum, because both lookups index this table by the enum value.
constexpr const char* kOpNames[kDeviceOpCount] = {"any",
                                                  "begin-session",
                                                  "end-session",
                                                  "open",
                                                  "create",
                                                  "close",
                                                  "clear-sync-flags",
                                                  "read-at",
                                                  "read-next-changed",
                                                  "read-by-id",
                                                  "write",
                                                  "delete",
                                                  "purge",
                                                  "read-app-info",
                                                  "write-app-info",
                                                  "change-category",
                                                  "read-system-info",
                                                  "yield",
                                                  "file-save",
                                                  "file-rename",
                                                  "file-delete",
                                                  "file-copy"};

// Relies on the four file operations standing together in the enum, from FileSave to FileCopy.
bool IsFileOp(DeviceOp op) {
  return op >= kDeviceOpFileSave && op <= kDeviceOpFileCopy;
}

}  // namespace

const char* DeviceOpName(DeviceOp op) {
  return (op >= 0 && op < kDeviceOpCount) ? kOpNames[op] : "unknown";
}

// Exact, case-sensitive match; an unknown name leaves *op untouched and returns false.
bool DeviceOpFromName(const std::string& name, DeviceOp* op) {
  for (int i = 0; i < kDeviceOpCount; ++i) {
    if (name == kOpNames[i]) {
      *op = static_cast<DeviceOp>(i);
      return true;
    }
  }
  return false;
}

int32_t CDeviceFaults::OnCall(DeviceOp op) {
  // SyncYieldCycles is called as often as the host driver takes time; counting it among "any"
  // would make the Nth call depend on timing.
  // The conduit's file operations are no calls to the handheld: the link does not matter to them.
  bool counted = op != kDeviceOpYieldCycles && !IsFileOp(op);
  if (counted) ++counts_[kDeviceOpAny];
  ++counts_[op];
  if (tracing_ && op != kDeviceOpYieldCycles) trace_.push_back(op);
  // Once the link is lost, each later non-file call still raises the counts but fails before any
  // rule is checked.
  if (link_lost_ && !IsFileOp(op)) return kDeviceErrLinkLost;
  // Example: LoseLinkAfter(2) when "any" stands at 5 sets the limit to 7; calls 6 and 7 pass, and
  // call 8 loses the link.
  if (counted && link_rule_ && counts_[kDeviceOpAny] > link_lost_after_) {
    link_lost_ = true;
    return kDeviceErrLinkLost;
  }
  for (size_t i = 0; i < rules_.size(); ++i) {
    const Rule& rule = rules_[i];
    bool matches = rule.op == op || (rule.op == kDeviceOpAny && counted);
    // A kDeviceOpAny rule compares against the total of counted calls. Rules are checked in the
    // order they were set; at most one fires per call, and it is then erased.
    if (matches && counts_[rule.op] == rule.fires_at) {
      // _Exit flushes no stream and runs no destructor or exit handler: whatever the process had
      // not handed to the system is gone, as in a real crash.
      if (rule.crash) std::_Exit(kDeviceCrashExitStatus);
      int32_t code = rule.code;
      rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(i));
      return code;
    }
  }
  return kDeviceOk;
}

void CDeviceFaults::FailCall(DeviceOp op, uint32_t nth, int32_t code) {
  if (op < 0 || op >= kDeviceOpCount) return;
  // An nth of 0 is taken as 1. Example: after 3 opens, nth 2 fires when the open count reaches 5.
  rules_.push_back(Rule{op, counts_[op] + (nth == 0 ? 1 : nth), code, false});
}

void CDeviceFaults::CrashAt(DeviceOp op, uint32_t nth) {
  if (op < 0 || op >= kDeviceOpCount) return;
  rules_.push_back(Rule{op, counts_[op] + (nth == 0 ? 1 : nth), 0, true});
}

void CDeviceFaults::LoseLinkAfter(uint32_t calls) {
  link_rule_ = true;
  link_lost_after_ = counts_[kDeviceOpAny] + calls;
  link_lost_ = false;
}

void CDeviceFaults::Clear() {
  rules_.clear();
  link_rule_ = false;
  link_lost_ = false;
}

// Rules are cleared too, since their fire points are absolute counts that would no longer line up
// after the reset.
void CDeviceFaults::ResetCounts() {
  Clear();
  for (uint32_t& count : counts_) count = 0;
}

uint32_t CDeviceFaults::Count(DeviceOp op) const {
  return (op >= 0 && op < kDeviceOpCount) ? counts_[op] : 0;
}

void CDeviceFaults::Trace(bool on) {
  tracing_ = on;
  // Turning tracing off keeps the trace, so it can still be read afterwards.
  if (on) trace_.clear();
}
