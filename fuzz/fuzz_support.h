// Helpers shared by the fuzz targets: a scratch folder for readers that take a path, and a check
// that stops the run with a message when a property is broken (libFuzzer then keeps the input).
#ifndef DBC_FUZZ_FUZZ_SUPPORT_H_
#define DBC_FUZZ_FUZZ_SUPPORT_H_

#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace fuzz_support {

// Aborts with the property's text, file and line when cond is false.
#define FUZZ_CHECK(cond, what)                                                            \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "property broken at %s:%d: %s\n", __FILE__, __LINE__, (what)); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

// A folder of this process on tmpfs (/dev/shm when it is writable, else the temporary folder),
// made at the first call and removed when the process ends. Paths stay short.
inline const std::string& ScratchFolder() {
  // Never destroyed, so that the removal at exit still has the path.
  static const std::string* folder = [] {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // The process number takes ten digits always, so that every run's paths have one length: a
    // run from a fixed seed then takes the same code paths for the same input.
    char pid[16];
    std::snprintf(pid, sizeof pid, "%010ld", static_cast<long>(getpid()));
    auto* path = new std::string(base + "/dbcfz-" + pid + "/");
    std::error_code ignored;
    std::filesystem::remove_all(*path, ignored);
    std::filesystem::create_directories(*path, ignored);
    std::atexit([] {
      std::error_code none;
      std::filesystem::remove_all(ScratchFolder(), none);
    });
    return path;
  }();
  return *folder;
}

// Writes bytes to stderr with a label, printable ASCII as it is and any other byte as "\xHH", so
// that a broken property shows what the reader made of its input.
inline void ShowBytes(const char* label, const void* data, size_t size) {
  std::fprintf(stderr, "%s (%zu bytes): ", label, size);
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '\\') {
      std::fputc(bytes[i], stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", bytes[i]);
    }
  }
  std::fputc('\n', stderr);
}

inline std::string ScratchPath(const std::string& name) {
  return ScratchFolder() + name;
}

inline void WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  FUZZ_CHECK(out.good(), "the scratch file could not be written");
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  WriteFile(path, bytes.data(), bytes.size());
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Times are broken down in a zone with clock changes, so that the hours that do not exist or exist
// twice are part of what the targets meet.
inline void UseZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

}  // namespace fuzz_support

#endif  // DBC_FUZZ_FUZZ_SUPPORT_H_
