// The files of a conduit's data folder that more than one program names: the conduit writes and
// reads them, the host drivers read and write the exchange files and the error file, and the host
// reports on them. Each name is here once.
//
// The desktop file is named by the host (HotSyncProps' local file name); the files that a
// synchronisation leaves for the next one are named from it with its last three characters
// replaced: "datebook.dat" gives "datebook.bak" (the backup) and "datebook.cat" (the category
// list).
#ifndef DBC_SDK_DATA_FOLDER_H_
#define DBC_SDK_DATA_FOLDER_H_

// The desktop file's name that a host gives a Date Book conduit unless told otherwise.
#define DBC_DEFAULT_LOCAL_FILE_NAME "datebook.dat"
// The host's entries in the date window, written by the driver's extract.
#define DBC_EXTRACT_FILE_NAME "extract.dat"
// The desktop file of a finished synchronisation under the name that the driver's update reads.
// While it exists the host has not yet taken the synchronisation's result.
#define DBC_UPDATE_FILE_NAME "update.dat"
// Written (an empty exchange file) before the driver's update starts and removed after the update
// file: while both exist, an update run was cut off and the host may hold part of it already.
#define DBC_UPDATE_STARTED_FILE_NAME "update.run"
// Where a driver explains a failure; the conduit copies it into the log.
#define DBC_ERROR_FILE_NAME "conderr.txt"
// The suffixes that replace the desktop file name's last three characters.
#define DBC_BACKUP_SUFFIX "bak"
#define DBC_CATEGORY_LIST_SUFFIX "cat"

#endif  // DBC_SDK_DATA_FOLDER_H_
