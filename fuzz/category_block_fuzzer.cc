// The conduit's category-block converter on any application-information block:
//  - a buffer shorter than the block is refused, and nothing past the buffer is read;
//  - every non-empty slot, and nothing else, becomes a category with the slot's index, its name up
//    to the zero byte (all 16 bytes when there is none), its ID byte and its name-changed bit;
//  - written back, the block holds each name cut to 15 bytes and zero-filled, the IDs of the used
//    slots, zero elsewhere, and the bytes after the block are untouched; a block already in that
//    form (with no name-changed bit) comes back as the same bytes.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <string>
#include <vector>

#include "conduit/format/date_bk_converter.h"
#include "conduit/result_codes.h"
#include "fuzz/fuzz_support.h"
#include "sdk/category_block.h"
#include "tablelib/category.h"

namespace {

// Slot i's name as the block's layout defines it, read here byte by byte.
std::string SlotName(const uint8_t* block, size_t i) {
  std::string name;
  for (size_t k = 0; k < 16; ++k) {
    const uint8_t c = block[2 + 16 * i + k];
    if (c == 0) break;
    name += static_cast<char>(c);
  }
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  // Exactly the input's bytes on the heap, so that a read past them is caught.
  std::vector<uint8_t> block(data, data + size);
  AppInfoRequest request{};
  request.buffer = block.empty() ? nullptr : block.data();
  request.buffer_size = static_cast<uint16_t>(size);
  CDateBkConverter converter;
  CCategoryMgr list;
  const int32_t read = converter.ConvertCategoriesFromRemote(&request, &list);
  if (size < 274) {
    FUZZ_CHECK(read == kErrNoCategoryBufferIn, "a buffer shorter than the block was not refused");
    FUZZ_CHECK(list.GetCount() == 0, "a refused block added categories");
    return 0;
  }
  FUZZ_CHECK(read == kOk, "a whole block was refused");

  const uint16_t changed = static_cast<uint16_t>((block[0] << 8) | block[1]);
  int used = 0;
  bool canonical = changed == 0;
  for (size_t i = 0; i < 16; ++i) {
    const std::string name = SlotName(block.data(), i);
    CCategory* category = nullptr;
    list.FindIndex(static_cast<int32_t>(i), category);
    if (name.empty()) {
      FUZZ_CHECK(category == nullptr, "an empty slot became a category");
      for (size_t k = 0; k < 16; ++k) canonical &= block[2 + 16 * i + k] == 0;
      canonical &= block[258 + i] == 0;
      continue;
    }
    ++used;
    FUZZ_CHECK(category != nullptr, "a named slot became no category");
    FUZZ_CHECK(category->GetName() == name, "a category has another name than its slot");
    FUZZ_CHECK(category->GetID() == block[258 + i], "a category has another ID than its slot");
    FUZZ_CHECK(category->GetNameDirty() == (((changed >> i) & 1) != 0),
               "a category's name-changed flag is not its slot's bit");
    canonical &= name.size() <= 15;
    for (size_t k = name.size(); k < 16; ++k) canonical &= block[2 + 16 * i + k] == 0;
  }
  FUZZ_CHECK(list.GetCount() == used, "the list holds another number of categories than slots");

  const std::vector<uint8_t> original = block;
  FUZZ_CHECK(converter.ConvertCategoriesToRemote(&request, &list) == kOk,
             "a list read from a block cannot be written back");
  FUZZ_CHECK(block[0] == 0 && block[1] == 0, "name-changed flags written back");
  FUZZ_CHECK(std::memcmp(block.data() + 274, original.data() + 274, size - 274) == 0,
             "bytes after the category block were changed");
  for (size_t i = 0; i < 16; ++i) {
    const std::string name = SlotName(original.data(), i);
    const std::string cut = name.substr(0, 15);
    FUZZ_CHECK(SlotName(block.data(), i) == cut, "a name was not written back cut to 15 bytes");
    for (size_t k = cut.size(); k < 16; ++k) {
      FUZZ_CHECK(block[2 + 16 * i + k] == 0, "a slot is not zero-filled after its name");
    }
    FUZZ_CHECK(block[258 + i] == (name.empty() ? 0 : original[258 + i]),
               "an ID was not written back to its slot");
  }
  if (canonical) FUZZ_CHECK(block == original, "a block in written form came back changed");
  return 0;
}
