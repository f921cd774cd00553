/*
 * Maps the host's sync types to the change-action dialog's four choices and back, and runs that
 * dialog to update HotSyncPrefs. RunConfigureConduit loads the conduit name for the title and
 * preselects the action from prefs->sync_type. Only after OK does it write back the sync type and
 * whether the choice is a default or a one-time choice.
 */
#include "conduit/entry/configure_conduit.h"

#include "conduit/resources/string_table.h"
#include "sdk/action_dialog.h"

namespace {

// The dialog's actions.
constexpr int32_t kActionSynchronize = 0;
constexpr int32_t kActionDesktopOverwrites = 1;
constexpr int32_t kActionHandheldOverwrites = 2;
constexpr int32_t kActionDoNothing = 3;

constexpr int32_t kDialogOk = 1;
constexpr int32_t kSizeMask = 0xFFFF;

}  // namespace

int32_t LoadConduitName(COsServices& os, ModuleInstance module, char* buffer, int32_t size) {
  if (buffer == nullptr) return kConduitNothingDone;
  // Only the low 16 bits of size reach LoadString, so a size of 0x10050 asks for 80 bytes.
  int32_t loaded = os.LoadString(module, IDS_CONDUIT_NAME, buffer, size & kSizeMask);
  return loaded > 0 ? kConduitOk : kConduitNothingDone;
}

int32_t ActionForSyncType(int32_t sync_type) {
  switch (static_cast<uint32_t>(sync_type)) {
    // Fast and slow both preselect Synchronize, so a slow sync type saved through the dialog comes
    // back as kSyncFast.
    case kSyncFast:
    case kSyncSlow:
      return kActionSynchronize;
    case kSyncDesktopOverwrites:
      return kActionDesktopOverwrites;
    case kSyncHandheldOverwrites:
      return kActionHandheldOverwrites;
    default:
      return kActionDoNothing;
  }
}

int32_t SyncTypeForAction(int32_t action) {
  switch (action) {
    case kActionSynchronize:
      return kSyncFast;
    case kActionDesktopOverwrites:
      return kSyncDesktopOverwrites;
    case kActionHandheldOverwrites:
      return kSyncHandheldOverwrites;
    default:
      return kSyncDoNothing;
  }
}

int32_t RunConfigureConduit(COsServices& os, ModuleInstance module, HotSyncPrefs* prefs) {
  if (prefs == nullptr) return kConduitNothingDone;
  CHotSyncActionDlg dialog(nullptr);
  // Cleared before the dialog is shown, so a cancelled dialog leaves kActionKindNone.
  prefs->action_kind = kActionKindNone;

  char name[kDialogNameSize] = {};
  // Without its name the dialog still works; it shows an empty title.
  if (LoadConduitName(os, module, name, sizeof name) != kConduitOk) name[0] = '\0';
  dialog.SetConduitName(name);
  dialog.SetActionIndex(ActionForSyncType(prefs->sync_type));

  if (dialog.DoModal() != kDialogOk) return kConduitNothingDone;
  prefs->sync_type = SyncTypeForAction(dialog.GetActionIndex());
  prefs->action_kind = dialog.GetDefaultFlag() != 0 ? kActionKindDefault : kActionKindThisTime;
  return kConduitOk;
}
