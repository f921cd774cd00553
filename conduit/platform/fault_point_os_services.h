// The operating-system services with a fault point in front of every file the conduit saves,
// renames, deletes or copies: a decorator around the platform's services, which know nothing of
// faults.
//
// The shipped conduit puts the host's fault point (fault_hook.h, HsFaultPoint) there: a host that
// provides one (the test host, `hotsync --fail` and `--crash-after`) can fail the operation or end
// the process just before it; the emulated handheld also makes itself durable there, since the
// desktop is about to rely on it. Tests put their own fault function there.
#ifndef DBC_CONDUIT_PLATFORM_FAULT_POINT_OS_SERVICES_H_
#define DBC_CONDUIT_PLATFORM_FAULT_POINT_OS_SERVICES_H_

#include <stdint.h>

#include <string>

#include "conduit/platform/os_services.h"
#include "sdk/fault_points.h"

class CFaultPointOsServices : public COsServices {
 public:
  // Answers 0 when the operation (HS_FAULT_FILE_*) may go on, or the error it must fail with.
  using FaultPoint = int32_t (*)(const char* operation);

  CFaultPointOsServices(COsServices& inner, FaultPoint fault_point)
      : inner_(inner), fault_point_(fault_point) {}

  // The file operations: an operation that is no operation (a file that is not there to delete,
  // a move onto a name that exists) is refused without passing the fault point, as the platform
  // refuses it.
  bool DeleteFile(const char* path) override;
  bool CopyFile(const char* from, const char* to) override;
  bool MoveFile(const char* from, const char* to) override;
  int32_t SaveTable(CBaseTable& table, const std::string& path) override;

  // The rest is the platform's.
  int32_t OpenKey(SettingsKey root, const char* path, bool for_write, SettingsKey* key) override {
    return inner_.OpenKey(root, path, for_write, key);
  }
  void CloseKey(SettingsKey key) override { inner_.CloseKey(key); }
  int32_t ReadValue(SettingsKey key, const char* name, void* buffer, uint32_t size) override {
    return inner_.ReadValue(key, name, buffer, size);
  }
  int32_t SetNumber(SettingsKey key, const char* name, uint32_t value) override {
    return inner_.SetNumber(key, name, value);
  }
  int32_t SetText(SettingsKey key, const char* name, const char* text, uint32_t length) override {
    return inner_.SetText(key, name, text, length);
  }
  int32_t CreateProcess(const char* command_line, const char* environment,
                        ProcessHandle* process) override {
    return inner_.CreateProcess(command_line, environment, process);
  }
  int32_t GetExitCode(ProcessHandle process, int32_t* exit_code) override {
    return inner_.GetExitCode(process, exit_code);
  }
  int32_t GetEndingSignal(ProcessHandle process) override {
    return inner_.GetEndingSignal(process);
  }
  void CloseProcess(ProcessHandle process) override { inner_.CloseProcess(process); }
  void KillProcess(ProcessHandle process) override { inner_.KillProcess(process); }
  void Sleep(uint32_t milliseconds) override { inner_.Sleep(milliseconds); }
  int32_t Now() override { return inner_.Now(); }
  uint64_t MonotonicMs() override { return inner_.MonotonicMs(); }
  bool GetTimeZone(std::string* zone) override { return inner_.GetTimeZone(zone); }
  bool CanDeleteFile(const char* path) override { return inner_.CanDeleteFile(path); }
  bool FileExists(const char* path) override { return inner_.FileExists(path); }
  uint32_t GetShortPath(const char* path, char* out, uint32_t size) override {
    return inner_.GetShortPath(path, out, size);
  }
  bool ReadTextFile(const char* path, uint64_t max_bytes, std::string* text,
                    uint64_t* file_size) override {
    return inner_.ReadTextFile(path, max_bytes, text, file_size);
  }
  int32_t LoadString(ModuleInstance module, uint32_t id, char* buffer, int32_t size) override {
    return inner_.LoadString(module, id, buffer, size);
  }

 private:
  COsServices& inner_;
  FaultPoint fault_point_;
};

#endif  // DBC_CONDUIT_PLATFORM_FAULT_POINT_OS_SERVICES_H_
