// The host's fault points (sdk/fault_points.h), looked up when first needed rather than imported:
// a host that provides HsFaultPoint (the test host, `hotsync --fail` and `--crash-after`) can cut
// a synchronisation off at any file step, and a host without it still loads the conduit, whose
// file operations then simply go on.
#ifndef DBC_CONDUIT_PLATFORM_FAULT_HOOK_H_
#define DBC_CONDUIT_PLATFORM_FAULT_HOOK_H_

#include <stdint.h>

#include "sdk/fault_points.h"

// The host's answer for one file operation (HS_FAULT_FILE_*): 0 when it may go on, or the error
// code it must fail with. 0 when the host provides no fault points. May not return at all.
int32_t HostFaultPoint(const char* operation);

#endif  // DBC_CONDUIT_PLATFORM_FAULT_HOOK_H_
