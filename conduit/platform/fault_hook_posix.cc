#include <dlfcn.h>

#include "conduit/platform/fault_hook.h"

namespace {

using FaultPointFunction = int32_t (*)(const char*);

// The host's HsFaultPoint among the symbols the process has loaded, or null.
FaultPointFunction FindHostFaultPoint() {
  return reinterpret_cast<FaultPointFunction>(dlsym(RTLD_DEFAULT, "HsFaultPoint"));
}

}  // namespace

int32_t HostFaultPoint(const char* operation) {
  static const FaultPointFunction host = FindHostFaultPoint();
  return host != nullptr ? host(operation) : 0;
}
