// The conduit as a host loads it: the shared library, its exports and nothing else visible.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/records.h"

namespace {

// DBC_LIB_DIR, or the lib/ folder beside DBC_BIN_DIR (CTest may pass only the first variable of
// the list it was given).
std::string LibraryPath() {
  if (const char* dir = getenv("DBC_LIB_DIR")) return std::string(dir) + "/libdatebook_conduit.so";
  const char* bin = getenv("DBC_BIN_DIR");
  return std::string(bin ? bin : ".") + "/../lib/libdatebook_conduit.so";
}

class ConduitLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle_) << dlerror();
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }
  template <typename F>
  F Find(const char* name) {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

TEST_F(ConduitLibraryTest, ExportsAnswerNameVersionAndNullContext) {
  auto version = Find<int32_t (*)()>("GetConduitVersion");
  auto name = Find<int32_t (*)(char*, int32_t)>("GetConduitName");
  auto open = Find<int32_t (*)(void*, HotSyncProps*)>("OpenConduit");
  ASSERT_TRUE(version && name && open && Find<void*>("ConfigureConduit"));
  EXPECT_EQ(257, version());
  char buffer[80] = {};
  EXPECT_EQ(0, name(buffer, sizeof buffer));
  EXPECT_STREQ("Date Book", buffer);
  HotSyncProps props;
  memset(&props, 0, sizeof props);
  EXPECT_EQ(0, open(nullptr, &props));
}

// The dynamic symbols that nm lists for the library with `option`, by the type letter each has
// ("T" defined function, "U" undefined); versioned names lose their "@..." part.
std::set<std::string> DynamicSymbols(const std::string& option, const char* type_wanted) {
  std::string command = "nm -D " + option + " '" + LibraryPath() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  std::set<std::string> symbols;
  if (pipe == nullptr) return symbols;
  char line[512];
  while (fgets(line, sizeof line, pipe)) {
    // "ADDRESS TYPE NAME", or "TYPE NAME" for an undefined symbol, which has no address.
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    if (words.size() < 2) continue;
    const std::string& type = words[words.size() - 2];
    const std::string& symbol = words.back();
    if (type == type_wanted) symbols.insert(symbol.substr(0, symbol.find('@')));
  }
  EXPECT_EQ(0, pclose(pipe));
  return symbols;
}

TEST_F(ConduitLibraryTest, OnlyTheFourExportsAreVisible) {
  EXPECT_EQ((std::set<std::string>{"ConfigureConduit", "GetConduitName", "GetConduitVersion",
                                   "OpenConduit"}),
            DynamicSymbols("--defined-only", "T"));
}

// The host's fault points are a test hook that a host need not provide: the conduit looks them up
// instead of importing them, so that it loads in a host without them. What it imports of the host
// are the calls of the contract (sync manager, log, dialog, settings).
TEST_F(ConduitLibraryTest, ImportsNoFaultPoints) {
  const std::set<std::string> imports = DynamicSymbols("--undefined-only", "U");
  EXPECT_EQ(1u, imports.count("DevOpenDatabase")) << "nm lists the imports";
  EXPECT_EQ(0u, imports.count("HsFaultPoint"));
}

}  // namespace
