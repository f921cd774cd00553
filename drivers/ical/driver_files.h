// The files that every host driver program finds through its command line and environment: the
// file HLLName names, in the HLLPath folder, and the error file in the data folder.
#ifndef DBC_DRIVERS_ICAL_DRIVER_FILES_H_
#define DBC_DRIVERS_ICAL_DRIVER_FILES_H_

#include <string>

namespace ical_driver {

// The path of the file HLLName names: the name itself when it is absolute, otherwise the name in
// the HLLPath folder, which the conduit passes as the first entry of PATH ("<HLLPath>;"). Empty
// when PATH names no folder.
std::string HllFilePath(const std::string& name);

// Writes the explanation of a failure to <folder>conderr.txt, which the conduit copies into the
// log. `folder` ends with a separator.
void WriteErrorFile(const std::string& folder, const std::string& message);

}  // namespace ical_driver

#endif  // DBC_DRIVERS_ICAL_DRIVER_FILES_H_
