#include "drivers/ical/driver_files.h"

#include <cstdlib>
#include <fstream>

#include "sdk/data_folder.h"

namespace ical_driver {

std::string HllFilePath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  const char* path = std::getenv("PATH");
  std::string folder = path != nullptr ? path : "";
  const size_t end = folder.find(';');
  if (end != std::string::npos) folder.resize(end);
  if (folder.empty()) return "";
  if (folder.back() != '/') folder += '/';
  return folder + name;
}

void WriteErrorFile(const std::string& folder, const std::string& message) {
  std::ofstream out(folder + DBC_ERROR_FILE_NAME, std::ios::binary | std::ios::trunc);
  out << message;
}

}  // namespace ical_driver
