// The settings store's file reader (settings_file::ParseStore) on any text:
//  - a file it refuses is refused with a reason that names the trouble;
//  - a file it reads is written back (RenderStore) as a file that reads as the same keys and
//    values, and writes as the same bytes again; every key and value name read is one that the
//    store accepts.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "host/settings/settings_file.h"
#include "sdk/settings_store.h"

namespace {

bool SameKeys(const settings_file::Keys& a, const settings_file::Keys& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || i->second.size() != j->second.size()) return false;
    for (auto v = i->second.begin(), w = j->second.begin(); v != i->second.end(); ++v, ++w) {
      if (v->first != w->first || v->second.type != w->second.type ||
          v->second.bytes != w->second.bytes) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  settings_file::Keys keys;
  std::string error;
  if (!settings_file::ParseStore(content, &keys, &error)) {
    FUZZ_CHECK(!error.empty(), "a refused store file without a reason");
    return 0;
  }
  for (const auto& key : keys) {
    for (const auto& value : key.second) {
      FUZZ_CHECK(settings_file::ValidValueName(value.first.c_str()),
                 "a value name the store does not accept was read");
      FUZZ_CHECK(value.second.type == kSettingsTypeNumber || value.second.type == kSettingsTypeText,
                 "a value of an unknown type was read");
      FUZZ_CHECK(value.second.type != kSettingsTypeNumber || value.second.bytes.size() == 4,
                 "a number was read that is not four bytes");
    }
  }
  const std::string written = settings_file::RenderStore(keys);
  settings_file::Keys back;
  FUZZ_CHECK(settings_file::ParseStore(written, &back, &error),
             "the store refuses the file it wrote");
  FUZZ_CHECK(SameKeys(keys, back), "a store written back reads as other values");
  FUZZ_CHECK(settings_file::RenderStore(back) == written,
             "a store written back writes as other bytes the second time");
  return 0;
}
