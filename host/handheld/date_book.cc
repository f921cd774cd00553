/*
 * Connects a command to a hotsync home's device image and wraps the device library's calls on the
 * Date Book database. ConnectHandheld checks the home, its owner and the image, takes the home's
 * sync lock and only then opens the image. The lock lives in g_device_in_use until
 * DisconnectHandheld drops it. Writes first pass through EnsureDateBook, and reads turn "not
 * found" into an empty list or default block. The category helpers show an empty slot 0 as
 * Unfiled.
 */
#include "host/handheld/date_book.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "host/hotsync/hotsync_home.h"
#include "host/hotsync/hotsync_platform.h"
#include "host/hotsync/sync_lock.h"

namespace {

// How long a command waits for a running HotSync before it calls the handheld busy.
constexpr uint32_t kSyncWaitMs = 5000;

// The home's sync lock while a command uses the handheld.
std::unique_ptr<CSyncLock> g_device_in_use;

// On failure, *error is the path followed by the errno text, and *is_dir is left alone.
bool Exists(const std::string& path, bool* is_dir, std::string* error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  *is_dir = S_ISDIR(st.st_mode);
  return true;
}

}  // namespace

bool ConnectHandheld(const std::string& home_option, std::string* error) {
  std::string home;
  // An empty option resolves to the default home inside ResolveHomeDir.
  if (!ResolveHomeDir(home_option, &home, error)) return false;
  bool is_dir = false;
  std::string why;
  if (!Exists(home, &is_dir, &why)) {
    *error = "no hotsync home (" + why + "); set one up with: hotsync --home " + home + " info";
    return false;
  }
  if (!is_dir) {
    *error = "the home " + home + " is not a folder";
    return false;
  }
  // Ownership is checked before the image is looked for, so another user's home is refused
  // whatever it holds.
  if (!HomeBelongsToThisUser(home, error)) return false;
  const std::string image = home + "/" + kDeviceImageName;
  if (!Exists(image, &is_dir, &why)) {
    *error = "the home " + home + " has no device image (" + why +
             "); set it up with: hotsync --home " + home + " info";
    return false;
  }
  // The handheld is one device: while a sync runs it is in the cradle, and an edit made now would
  // have its dirty flag cleared by the sync without reaching the host. So a command waits for a
  // running sync (briefly) and holds the home's sync lock until it ends, as a second sync would.
  auto lock = std::make_unique<CSyncLock>();
  std::string lock_error;
  // Waits up to kSyncWaitMs for another holder of sync.lock to release it.
  if (!lock->Acquire(home + "/sync.lock", kSyncWaitMs, &lock_error)) {
    // An empty holder means the lock failed for some other reason, so the lock's own error is
    // passed on.
    if (lock->Holder().empty()) {
      *error = lock_error;
    } else {
      *error = "the handheld is busy: a HotSync is running in the home " + home + " (" +
               lock->Holder() + "); try again when it has ended";
    }
    return false;
  }
  // Moved into the global so the lock outlives this call; DisconnectHandheld's reset releases it.
  // An image that then fails to open leaves the lock held until that reset.
  g_device_in_use = std::move(lock);
  std::string message;
  if (DeviceOpenImage(image, &message) != kDeviceOk) {
    *error = message;
    return false;
  }
  return true;
}

void DisconnectHandheld() {
  g_device_in_use.reset();
}

int32_t EnsureDateBook() {
  std::vector<DeviceDatabase> databases;
  int32_t result = DeviceListDatabases(&databases);
  if (result != kDeviceOk) return result;
  for (const DeviceDatabase& d : databases) {
    // Only a database of that name on card 0 counts as the Date Book.
    if (d.name == kRemoteDatabaseName && d.card == 0) return kDeviceOk;
  }
  // The new database gets only its name, creator and type; the other fields keep DeviceDatabase's
  // defaults.
  DeviceDatabase date_book;
  date_book.name = kRemoteDatabaseName;
  date_book.creator = kDatebookCreator;
  date_book.type = kDatebookType;
  return DeviceAddDatabase(date_book);
}

int32_t ReadDateBookRecords(std::vector<DeviceRecord>* records) {
  int32_t result = DeviceListRecords(kRemoteDatabaseName, records);
  // A missing Date Book reads as no records, not as an error.
  if (result == kDeviceErrNotFound) {
    records->clear();
    return kDeviceOk;
  }
  return result;
}

int32_t ReadDateBookRecord(uint32_t id, DeviceRecord* record) {
  return DeviceGetRecord(kRemoteDatabaseName, id, record);
}

int32_t WriteDateBookRecord(DeviceRecord* record) {
  int32_t result = EnsureDateBook();
  return result != kDeviceOk ? result : DevicePutRecord(kRemoteDatabaseName, record);
}

int32_t ReadDateBookCategories(CCategoryBlock* categories, std::vector<uint8_t>* app_info,
                               std::string* error) {
  int32_t result = DeviceGetAppInfo(kRemoteDatabaseName, app_info);
  // Without a Date Book, the block a new one would get is read instead, so the categories still
  // parse.
  if (result == kDeviceErrNotFound) {
    *app_info = DeviceDefaultAppInfo();
  } else if (result != kDeviceOk) {
    *error = "cannot read the Date Book's categories: " + DeviceErrorText(result);
    return result;
  }
  // ReadCategoryBlock refuses a block too short for categories; this is reported as a damaged
  // image.
  if (!ReadCategoryBlock(app_info->data(), app_info->size(), categories)) {
    *error = "the Date Book's application-information block holds " +
             std::to_string(app_info->size()) + " bytes, too few for its category block";
    return kDeviceErrImage;
  }
  return kDeviceOk;
}

int32_t WriteDateBookCategories(const CCategoryBlock& categories, std::vector<uint8_t> app_info) {
  int32_t result = EnsureDateBook();
  if (result != kDeviceOk) return result;
  // Pads a short or empty block with zeros up to kCategoryBlockSize so WriteCategoryBlock has
  // room. A longer block keeps its tail.
  if (app_info.size() < kCategoryBlockSize) app_info.resize(kCategoryBlockSize, 0);
  WriteCategoryBlock(categories, app_info.data());
  return DeviceSetAppInfo(kRemoteDatabaseName, app_info);
}

int32_t MoveDateBookCategoryToUnfiled(uint8_t index) {
  int32_t result = DeviceMoveCategory(kRemoteDatabaseName, index, 0);
  // Moving categories in a Date Book that does not exist counts as done.
  return result == kDeviceErrNotFound ? kDeviceOk : result;
}

int32_t FindCategory(const CCategoryBlock& categories, const std::string& name) {
  // Without this, an empty name would match the first empty slot other than 0, since CategoryName
  // answers "" for those.
  if (name.empty()) return -1;
  for (size_t i = 0; i < kCategoryCount; ++i) {
    if (CategoryName(categories, static_cast<uint8_t>(i)) == name) return static_cast<int32_t>(i);
  }
  return -1;
}

std::string CategoryName(const CCategoryBlock& categories, uint8_t index) {
  if (index >= kCategoryCount) return "";
  // This lets FindCategory find slot 0 by the Unfiled name even when the slot is empty.
  if (index == 0 && categories.names[0].empty()) return kUnfiledCategoryName;
  return categories.names[index];
}

std::string DeviceErrorText(int32_t code) {
  switch (code) {
    case kDeviceErrNotFound:
      return "not found";
    case kDeviceErrTooLarge:
      return "the record is too large for the device";
    case kDeviceErrStorage:
      return "the device image could not be read or written";
    case kDeviceErrFull:
      return "the device has no record ID left";
    case kDeviceErrBadArgument:
      return "the device refused the values";
    default:
      // Codes not listed above appear by number.
      return "device error " + std::to_string(code);
  }
}
