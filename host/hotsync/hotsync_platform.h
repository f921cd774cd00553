// What the hotsync program does differently on POSIX and on Windows (hotsync_platform_posix.cc,
// hotsync_platform_win32.cc).
#ifndef DBC_HOST_HOTSYNC_HOTSYNC_PLATFORM_H_
#define DBC_HOST_HOTSYNC_HOTSYNC_PLATFORM_H_

#include <string>

// The separator that hotsync puts between the names of the paths it makes.
#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// The folder of the running program (no trailing separator).
std::string ProgramFolder();

// The scriptable host driver beside the running program.
std::string ScriptDriverPath();

// A new home's host driver (DriverPath) and host calendar (HLLName, a file in the home's hll/
// folder): on POSIX the iCalendar driver beside the running program and "calendar.ics"; on
// Windows, where that driver is not built, the scriptable driver and "datebook".
std::string DefaultDriverPath();
std::string DefaultHllName();

// Makes the host calendar of a new home ready for its first sync: on POSIX the iCalendar driver's
// install command creates it empty (as whoever installs a conduit prepares its host); nothing on
// Windows. Answers false when the driver could not be run or failed; its explanation is then in
// <hll>/conderr.txt.
bool PrepareHostCalendar(const std::string& driver, const std::string& hll,
                         const std::string& hll_name);

// The user's own folder, where the default home lies: $HOME, on Windows %USERPROFILE%. Empty
// when unknown.
std::string UserHomeFolder();

// Whether the current user may list, read and write in `folder`; false with *why set otherwise.
bool CanUseFolder(const std::string& folder, std::string* why);

// Whether the files that this process makes in the home `folder` keep belonging to its owner:
// on POSIX the home (or, while it does not exist, the folder that would hold it) must belong to
// the user this process runs as. A root process in another user's home would leave the settings,
// the device image and the calendar owned by root and lock their owner out; giving them to the
// owner afterwards would miss files that other programs (the host driver, SQLite) make, and
// changing owners in a folder that another user controls can be turned against root. So such a
// home is refused, with *why naming both users. Always true on Windows, whose files take the
// access rights of their folder.
bool HomeBelongsToThisUser(const std::string& folder, std::string* why);

// Makes `folder` and the folders above it that are missing. On POSIX each new folder's name is
// flushed to the disk, so that a power cut cannot take away a home or a data folder that files
// were already written into. False with *why set when it fails.
bool MakeFolders(const std::string& folder, std::string* why);

// Whether no process with the number `pid` runs any more, so that a temporary file named after
// it was left behind by a process that was killed.
bool ProcessHasEnded(long pid);

// Grows the heap at once by what a sync of ten thousand events takes and, on Linux, asks the
// system to back it with huge pages: the conduit's tables are hundreds of thousands of small
// blocks, and the first touch of fresh memory, page by page, was much of a sync's system time.
// Later growth is as usual; where the heap cannot grow that far or huge pages are off, nothing
// changes but the speed. Nothing on Windows. Called once, before a sync; the other commands
// do not need it.
void PrepareHeap();

#endif  // DBC_HOST_HOTSYNC_HOTSYNC_PLATFORM_H_
