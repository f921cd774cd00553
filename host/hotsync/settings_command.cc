// hotsync settings: the conduit's values under its registry key. Needs only the settings store,
// not the device image.
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/hotsync/hotsync_options.h"
#include "host/settings/settings_host.h"

namespace {

// Printed on standard output for --help; usage errors print the shorter line in RunSettings
// instead.
constexpr char kSettingsUsage[] =
    "usage: hotsync [OPTIONS] settings list\n"
    "       hotsync [OPTIONS] settings get NAME\n"
    "       hotsync [OPTIONS] settings set NAME VALUE [--number|--text]\n"
    "       hotsync [OPTIONS] settings unset NAME\n"
    "\n"
    "The conduit's settings (its registry key). Numbers are decimal (VALUE may be negative).\n"
    "The conduit's own values are checked as it reads them:\n"
    "  UserMode, FlushBackup  numbers\n"
    "  NumDays                a number from 0 (days to synchronise from today)\n"
    "  DriverTimeLimit        a number from 0: seconds a host driver command may run (0: no\n"
    "                         limit; 600 when unset)\n"
    "  UserID                 text, at most 39 bytes\n"
    "  DriverPath             text, at most 199 bytes\n"
    "  HLLPath, HLLName, Install  text, at most 49 bytes (Install: a path without blanks)\n"
    "  ScreenID               text, at most 19 bytes\n"
    "Other names take --number or --text (default text).\n";

// The ids that ParseCommandOptions reports for --number and --text; RunSettings compares
// found[0].id with kOptionNumber.
enum { kOptionNumber = kFirstCommandOptionId, kOptionText };

// A value that the conduit reads, with the limits under which it can read it.
struct SettingRule {
  const char* name;
  bool number;
  uint32_t buffer;   // text: the conduit's buffer, the terminator included
  int32_t min;       // number: the smallest value that makes sense
  bool driver_word;  // text: becomes one word of the host driver's command lines
};

// Numbers have buffer 0 and text settings have min 0; each field is read only for its own kind.
// UserMode and FlushBackup accept any int32. HLLPath is the one text setting not marked
// driver_word, so blanks in it draw no warning.
const SettingRule kRules[] = {
    {"UserMode", true, 0, INT32_MIN, false}, {"FlushBackup", true, 0, INT32_MIN, false},
    {"NumDays", true, 0, 0, false},          {"DriverTimeLimit", true, 0, 0, false},
    {"UserID", false, 40, 0, true},          {"DriverPath", false, 200, 0, true},
    {"HLLPath", false, 50, 0, false},        {"HLLName", false, 50, 0, true},
    {"Install", false, 50, 0, true},         {"ScreenID", false, 20, 0, true},
};

// Exact, case-sensitive match. Names the conduit does not read get null and so have no limits.
const SettingRule* RuleFor(const std::string& name) {
  for (const SettingRule& rule : kRules) {
    if (name == rule.name) return &rule;
  }
  return nullptr;
}

// Numbers are stored through a uint32 and cast back to int32, so a value set as -5 is shown as -5.
std::string Show(const SettingsValue& value) {
  return value.type == kSettingsTypeNumber ? std::to_string(static_cast<int32_t>(value.number))
                                           : value.text;
}

// Checks a value for `settings set`: false with *error for what the conduit would refuse.
bool CheckValue(const std::string& name, const std::string& value, bool number, bool typed,
                int32_t* number_value, std::string* error) {
  // An explicit --number or --text must match a known setting's type; unknown names accept either.
  const SettingRule* rule = RuleFor(name);
  if (rule != nullptr && typed && number != rule->number) {
    *error = "settings set: " + name + " is a " + (rule->number ? "number" : "text") +
             " setting; the conduit cannot read it stored as a " + (number ? "number" : "text");
    return false;
  }
  if (number) {
    // The rule's minimum applies, so NumDays -1 is refused; unknown names take any int32.
    int32_t min = rule != nullptr ? rule->min : INT32_MIN;
    return ParseNumberInRange("settings set: " + name, value, min, INT32_MAX, number_value, error);
  }
  // The buffer counts the terminator, so UserID (40) takes at most 39 bytes and a 40-byte value is
  // refused.
  if (rule != nullptr && value.size() >= rule->buffer) {
    *error = "settings set: " + name + " holds at most " + std::to_string(rule->buffer - 1) +
             " bytes (the conduit reads it into " + std::to_string(rule->buffer) +
             " bytes with its end); this value has " + std::to_string(value.size());
    return false;
  }
  // The conduit keeps Install until the host driver's install succeeds, and the driver reads a
  // path with a blank as several words: such a value would fail every HotSync from now on.
  if (name == "Install" && value.find_first_of(" \t") != std::string::npos) {
    *error =
        "settings set: Install cannot hold a blank (the host driver receives it as more than "
        "one word, and every HotSync would fail until it is unset); give a path of at most " +
        std::to_string(rule->buffer - 1) +
        " bytes without blanks, for instance a copy of "
        "the file";
    return false;
  }
  // Blanks in other driver words only warn; the value is still stored.
  if (rule != nullptr && rule->driver_word && value.find_first_of(" \t") != std::string::npos) {
    std::fprintf(stderr,
                 "hotsync: warning: %s holds a blank; the host driver receives it as more than "
                 "one word\n",
                 name.c_str());
  }
  return true;
}

}  // namespace

// Parses options and arguments, and checks a set value before the store is opened. It then opens
// the home's settings and the conduit key, performs the verb and closes the key. It answers
// kExitOk, kExitFailed when the name is missing, or a usage error.
int RunSettings(HotSyncOptions& options) {
  std::vector<FoundOption> found;
  std::vector<std::string> args;
  std::string error;
  if (!ParseCommandOptions(&options,
                           {{"number", false, kOptionNumber}, {"text", false, kOptionText}}, &found,
                           &args, &error)) {
    return UsageError(error);
  }
  if (options.help) {
    std::fputs(kSettingsUsage, stdout);
    return kExitOk;
  }
  std::string verb = args.empty() ? "" : args[0];
  bool valid = (verb == "list" && args.size() == 1) ||
               ((verb == "get" || verb == "unset") && args.size() == 2) ||
               (verb == "set" && args.size() == 3);
  // --number and --text are allowed only with set, and at most one of them.
  if (!valid || (!found.empty() && verb != "set") || found.size() > 1) {
    return UsageError(
        "usage: hotsync settings list | get NAME | set NAME VALUE [--number|--text] | unset NAME "
        "(see hotsync settings --help)");
  }
  int32_t number_value = 0;
  bool typed = !found.empty();
  const SettingRule* rule = verb == "set" ? RuleFor(args[1]) : nullptr;
  // Without a flag, known number settings are stored as numbers and everything else as text.
  bool number = typed ? found[0].id == kOptionNumber : rule != nullptr && rule->number;
  // Checking before opening the store means a refused value leaves the store untouched.
  if (verb == "set" && !CheckValue(args[1], args[2], number, typed, &number_value, &error)) {
    return UsageError(error);
  }

  CHotSyncHome home;
  if (!OpenHomeSettings(options, &home)) return kExitUsage;
  SettingsKey key = nullptr;
  if (SettingsOpenKey(home.root(), kConduitKeyPath, 1, &key) != kSettingsOk) {
    return UsageError("cannot open the conduit's settings: " + SettingsLastError(home.root()));
  }
  std::vector<SettingsValue> values;
  SettingsListValues(key, &values);
  int status = kExitOk;
  if (verb == "list") {
    for (const SettingsValue& value : values) {
      std::printf("%s=%s\n", value.name.c_str(), Show(value).c_str());
    }
  } else if (verb == "get") {
    // Starts as failed and turns ok when a value's name matches exactly; every matching value is
    // printed.
    status = kExitFailed;
    for (const SettingsValue& value : values) {
      if (value.name == args[1]) {
        std::printf("%s\n", Show(value).c_str());
        status = kExitOk;
      }
    }
    if (status != kExitOk) std::fprintf(stderr, "hotsync: no setting %s\n", args[1].c_str());
  } else if (verb == "unset") {
    int32_t rc = SettingsDeleteValue(key, args[1].c_str());
    // A missing name is an ordinary failure, not a usage error.
    if (rc == kSettingsErrNotFound) {
      std::fprintf(stderr, "hotsync: no setting %s\n", args[1].c_str());
      status = kExitFailed;
    } else if (rc != kSettingsOk) {
      status = UsageError("cannot write the settings store: " + SettingsLastError(key));
    }
  } else {
    // The number is stored as its uint32 bit pattern. The text is passed with its length rather
    // than relying on its terminator.
    int32_t rc = number
                     ? SettingsSetNumber(key, args[1].c_str(), static_cast<uint32_t>(number_value))
                     : SettingsSetText(key, args[1].c_str(), args[2].data(),
                                       static_cast<uint32_t>(args[2].size()));
    if (rc == kSettingsErrInvalid) {
      status = UsageError("settings set: " + args[1] + " is not a valid value name");
    } else if (rc != kSettingsOk) {
      status = UsageError("cannot write the settings store: " + SettingsLastError(key));
    }
  }
  // Every path after the key opens reaches this close; status carries the outcome.
  SettingsCloseKey(key);
  return status;
}
