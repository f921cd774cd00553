// The control calls of the emulated handheld: which image is connected, direct access to its
// databases, fault injection.
#include "host/device/device_control.h"

#include <string>

#include "host/device/device_state.h"

// A function-local static, built on first call and shared by every control call; each call below
// reaches it only through a CControl, which holds its mutex.
DeviceState& CurrentDevice() {
  static DeviceState state;
  return state;
}

namespace {

// The longest database name DeviceAddDatabase accepts; a name must also be non-empty and hold no
// NUL byte, so a 32-byte name is refused.
constexpr size_t kMaxNameLength = 31;

// Holds the device lock; `image` is null when no device is connected.
class CControl {
 public:
  // Locks the device mutex for the object's lifetime, so each public call that builds one runs
  // alone. This relies on state_ being declared before lock_, because members are initialized in
  // declaration order.
  CControl() : state_(CurrentDevice()), lock_(state_.mutex) {}
  DeviceState& state() { return state_; }
  CDeviceImage* image() { return state_.image.get(); }
  // The database `name` on card 0.
  int32_t Find(const std::string& name, int64_t* db) {
    // With no image connected, callers get this code back and never touch image().
    if (!image()) return kDeviceErrNoDevice;
    return image()->FindDatabase(name, 0, db);
  }

 private:
  DeviceState& state_;
  std::lock_guard<std::mutex> lock_;
};

// Drops the image and its handles and zeroes the fault counts and the yield count. The caller must
// already hold the device lock.
void Disconnect(DeviceState& state) {
  state.image.reset();
  state.handles.clear();
  state.faults.ResetCounts();
  state.yield_count = 0;
}

}  // namespace

int32_t DeviceCreateImage(const std::string& path, const std::string& user_name,
                          std::string* error) {
  std::string message;
  // Builds the image file without taking the device lock or connecting it. The message is copied
  // out whether or not Create succeeds.
  int32_t result = CDeviceImage::Create(path, user_name, &message);
  if (error) *error = message;
  return result;
}

int32_t DeviceOpenImage(const std::string& path, std::string* error) {
  CControl control;
  // Disconnects first, so a failed open leaves no device connected and no handle from the old
  // image survives.
  Disconnect(control.state());
  std::string message;
  // The wait set by DeviceSetBusyWait is handed to the image here, when it is opened.
  control.state().image = CDeviceImage::Open(path, control.state().busy_wait_ms, &message);
  if (error) *error = message;
  // Success is judged by whether Open returned an image, not by the message.
  return control.image() ? kDeviceOk : kDeviceErrImage;
}

void DeviceSetBusyWait(uint32_t milliseconds) {
  CControl control;
  control.state().busy_wait_ms = milliseconds;
}

void DeviceCloseImage() {
  CControl control;
  Disconnect(control.state());
}

bool DeviceIsOpen() {
  // The temporary CControl holds the lock until the end of this expression.
  return CControl().image() != nullptr;
}

int32_t DeviceGetUserName(std::string* name) {
  CControl control;
  if (!control.image()) return kDeviceErrNoDevice;
  return control.image()->GetValue("user_name", name);
}

int32_t DeviceSetUserName(const std::string& name) {
  CControl control;
  if (!control.image()) return kDeviceErrNoDevice;
  return control.image()->SetValue("user_name", name);
}

int32_t DeviceSetRomMajor(uint8_t major) {
  CControl control;
  if (!control.image()) return kDeviceErrNoDevice;
  return control.image()->SetValue("rom_major", std::to_string(major));
}

void DeviceSetDesktopId(const std::string& desktop_id) {
  // Stored even when no device is connected.
  CControl().state().desktop_id = desktop_id;
}

int32_t DeviceGetLastDesktopId(std::string* desktop_id) {
  CControl control;
  if (!control.image()) return kDeviceErrNoDevice;
  // The host records what it learns here: it must hold after a power cut.
  int32_t durable = control.image()->MakeDurable();
  // If MakeDurable fails, its code is returned and the value is not read.
  if (durable != kDeviceOk) return durable;
  return control.image()->GetValue("last_desktop", desktop_id);
}

uint32_t DeviceYieldCount() {
  return CControl().state().yield_count;
}
void DeviceResetYieldCount() {
  CControl().state().yield_count = 0;
}

int32_t DeviceAddDatabase(const DeviceDatabase& database) {
  // These checks run before the lock is taken, so a bad name gets kDeviceErrBadArgument even with
  // no device connected.
  if (database.name.empty() || database.name.size() > kMaxNameLength ||
      database.name.find('\0') != std::string::npos) {
    return kDeviceErrBadArgument;
  }
  CControl control;
  if (!control.image()) return kDeviceErrNoDevice;
  int64_t db;
  // The new database's handle in db is not passed back to the caller.
  return control.image()->AddDatabase(database, &db);
}

int32_t DeviceListDatabases(std::vector<DeviceDatabase>* databases) {
  CControl control;
  if (!control.image()) return kDeviceErrNoDevice;
  return control.image()->ListDatabases(databases);
}

int32_t DevicePutRecord(const std::string& database, DeviceRecord* record) {
  CControl control;
  int64_t db;
  int32_t found = control.Find(database, &db);
  // Find's code is returned untouched when it fails, so PutRecord only runs against a database
  // found on card 0.
  return found != kDeviceOk ? found : control.image()->PutRecord(db, record);
}

int32_t DeviceGetRecord(const std::string& database, uint32_t id, DeviceRecord* record) {
  CControl control;
  int64_t db;
  int32_t found = control.Find(database, &db);
  uint32_t index;
  // The record's index is fetched but not returned.
  return found != kDeviceOk ? found : control.image()->RecordWithId(db, id, record, &index);
}

int32_t DeviceListRecords(const std::string& database, std::vector<DeviceRecord>* records) {
  CControl control;
  int64_t db;
  int32_t found = control.Find(database, &db);
  return found != kDeviceOk ? found : control.image()->ListRecords(db, records);
}

int32_t DeviceRemoveRecord(const std::string& database, uint32_t id) {
  CControl control;
  int64_t db;
  int32_t found = control.Find(database, &db);
  return found != kDeviceOk ? found : control.image()->RemoveRecord(db, id);
}

int32_t DeviceGetAppInfo(const std::string& database, std::vector<uint8_t>* block) {
  CControl control;
  int64_t db;
  int32_t found = control.Find(database, &db);
  return found != kDeviceOk ? found : control.image()->GetAppInfo(db, block);
}

int32_t DeviceSetAppInfo(const std::string& database, const std::vector<uint8_t>& block) {
  CControl control;
  int64_t db;
  int32_t found = control.Find(database, &db);
  return found != kDeviceOk ? found : control.image()->SetAppInfo(db, block);
}

int32_t DeviceMoveCategory(const std::string& database, uint8_t from, uint8_t to) {
  CControl control;
  int64_t db;
  int32_t found = control.Find(database, &db);
  return found != kDeviceOk ? found : control.image()->ChangeCategory(db, from, to, true);
}

int32_t DeviceHardReset() {
  CControl control;
  if (!control.image()) return kDeviceErrNoDevice;
  // Handles of the removed databases must not reach another database later.
  control.state().handles.clear();
  // The handles are already cleared when HardReset runs, even if it then fails.
  return control.image()->HardReset();
}

void DeviceFailCall(DeviceOp op, uint32_t nth, int32_t code) {
  // Fault settings also change under the device lock, so they never change partway through another
  // control call.
  CControl().state().faults.FailCall(op, nth, code);
}

void DeviceCrashAt(DeviceOp op, uint32_t nth) {
  CControl().state().faults.CrashAt(op, nth);
}

void DeviceLoseLinkAfter(uint32_t calls) {
  CControl().state().faults.LoseLinkAfter(calls);
}

void DeviceClearFaults() {
  CControl().state().faults.Clear();
}

uint32_t DeviceCallCount(DeviceOp op) {
  return CControl().state().faults.Count(op);
}

void DeviceTraceCalls(bool on) {
  CControl().state().faults.Trace(on);
}

std::vector<DeviceOp> DeviceCallTrace() {
  return CControl().state().faults.trace();
}
