#include <windows.h>

#include "conduit/platform/fault_hook.h"

namespace {

using FaultPointFunction = int32_t (*)(const char*);

// The host's HsFaultPoint, exported by the library of its sync manager calls (named by the build,
// DBC_DEVICE_LIBRARY) when the process has loaded it; null otherwise.
FaultPointFunction FindHostFaultPoint() {
  HMODULE device = GetModuleHandleA(DBC_DEVICE_LIBRARY);
  if (device == nullptr) return nullptr;
  return reinterpret_cast<FaultPointFunction>(
      reinterpret_cast<void*>(GetProcAddress(device, "HsFaultPoint")));
}

}  // namespace

int32_t HostFaultPoint(const char* operation) {
  static const FaultPointFunction host = FindHostFaultPoint();
  return host != nullptr ? host(operation) : 0;
}
