#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/hotsync/hotsync_platform.h"
#include "host/support/sync_folder.h"

std::string ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

std::string ScriptDriverPath() {
  return ProgramFolder() + "/script_driver";
}

std::string DefaultDriverPath() {
  return ProgramFolder() + "/ical_driver";
}

std::string DefaultHllName() {
  return "calendar.ics";
}

bool PrepareHostCalendar(const std::string& driver, const std::string& hll,
                         const std::string& hll_name) {
  if (std::filesystem::exists(hll + "/" + hll_name)) return true;
  // The words of the conduit's install command; an empty path imports nothing.
  const std::string folder = hll + "/";
  const std::string path = "PATH=" + hll + ";";
  const char* argv[] = {driver.c_str(), "install",        folder.c_str(), "", "dummy", "0",
                        "XXX",          hll_name.c_str(), nullptr};
  const char* envp[] = {path.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, driver.c_str(), nullptr, nullptr, const_cast<char* const*>(argv),
                  const_cast<char* const*>(envp)) != 0) {
    return false;
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string UserHomeFolder() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

bool CanUseFolder(const std::string& folder, std::string* why) {
  if (::access(folder.c_str(), R_OK | W_OK | X_OK) == 0) return true;
  *why = std::strerror(errno);
  return false;
}

namespace {

std::string UserText(uid_t uid) {
  std::string text = "user " + std::to_string(uid);
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    text += std::string(" (") + found->pw_name + ")";
  }
  return text;
}

}  // namespace

bool HomeBelongsToThisUser(const std::string& folder, std::string* why) {
  std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
  struct stat st;
  // A home that does not exist yet is made in the nearest folder above it that does.
  while (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT || !path.has_relative_path() || path.parent_path() == path) return true;
    path = path.parent_path();
  }
  const uid_t self = ::geteuid();
  if (st.st_uid == self) return true;
  // Another user's folder above a home that does not exist yet matters only to root: another user
  // cannot make folders there, and a home in a shared folder such as /tmp is the user's own.
  if (path.lexically_normal() != std::filesystem::path(folder).lexically_normal() && self != 0) {
    return true;
  }
  *why = "the home " + folder + " is in " + path.string() + ", which belongs to " +
         UserText(st.st_uid) + ", but this runs as " + UserText(self) +
         ": the files it would write there would belong to " + UserText(self) +
         " and lock their owner out. Run it as the home's owner";
  return false;
}

bool ProcessHasEnded(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool MakeFolders(const std::string& folder, std::string* why) {
  namespace fs = std::filesystem;
  std::string name = folder;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  std::error_code ec;
  const fs::path path = fs::path(name).lexically_normal();
  if (fs::is_directory(path, ec)) return true;
  const fs::path parent = path.has_relative_path() ? path.parent_path() : fs::path();
  if (!parent.empty() && parent != path && !MakeFolders(parent.string(), why)) return false;
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    *why = "cannot create " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  // The new name is on the disk once the folder that holds it is flushed.
  return SyncFolder(parent.empty() ? "." : parent.string(), why);
}

void PrepareHeap() {
#if defined(__linux__) && defined(__GLIBC__)
  constexpr size_t kReserve = size_t{64} << 20;
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  constexpr int kDefaultTopPad = 128 * 1024;  // the C library's own padding of a growth
  constexpr size_t kProbeBytes = 64 * 1024;   // below the size it maps on its own
  constexpr int kMostProbes = 8;
  // Freeing must not hand the reserved part back to the system as soon as it lies unused.
  if (mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kReserve)) == 0) return;
  if (mallopt(M_TOP_PAD, static_cast<int>(kReserve)) == 0) return;
  char* const before = static_cast<char*>(sbrk(0));
  // Small blocks until one makes the heap grow by the padding; volatile, so that the compiler
  // keeps allocations it would see as unused.
  void* volatile probes[kMostProbes] = {};
  for (int i = 0; i < kMostProbes && static_cast<char*>(sbrk(0)) == before; ++i) {
    probes[i] = malloc(kProbeBytes);
  }
  char* const after = static_cast<char*>(sbrk(0));
  for (int i = 0; i < kMostProbes; ++i) free(probes[i]);
  mallopt(M_TOP_PAD, kDefaultTopPad);
  if (before == reinterpret_cast<char*>(-1) || after <= before) return;
  // Only whole huge pages inside the new part can be backed by one.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(before) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(after);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}
