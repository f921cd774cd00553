// The handheld's character set both ways, and the cut of a note that a handheld record cannot hold.
#include "drivers/ical/handheld_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "drivers/ical/exchange_file.h"

namespace ical_driver {
namespace {

TEST(HandheldCharsetTest, CalendarTextsBecomeWindows1252AndBack) {
  struct Case {
    std::string utf8;      // the calendar's text
    std::string handheld;  // what the handheld holds
    size_t replaced;       // characters Windows-1252 cannot hold
    std::string back;      // the handheld's text in the calendar
  } const kCases[] = {
      {"a\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", "a\xe4\xf6\xfc\xdf", 0,
       "a\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"},
      // The characters of 0x80 to 0x9F: €, „ and “, –, ™.
      {"\xe2\x82\xac \xe2\x80\x9e\xe2\x80\x9c \xe2\x80\x93 \xe2\x84\xa2", "\x80 \x84\x93 \x96 \x99",
       0, "\xe2\x82\xac \xe2\x80\x9e\xe2\x80\x9c \xe2\x80\x93 \xe2\x84\xa2"},
      // CJK, an emoji (four bytes) and Cyrillic: one "?" per character, not per byte.
      {"\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8d\xa3 \xd0\x96", "?? ? ?", 4, "?? ? ?"},
      // A byte that is not UTF-8 (a file written in a single-byte code page) is kept as it is.
      {"K\xf6ln", "K\xf6ln", 0, "K\xc3\xb6ln"},
      {"", "", 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.utf8);
    size_t replaced = 99;
    EXPECT_EQ(c.handheld, ToHandheld(c.utf8, &replaced));
    EXPECT_EQ(c.replaced, replaced);
    EXPECT_EQ(c.back, FromHandheld(c.handheld));
  }
  // The bytes Windows-1252 leaves undefined become U+FFFD; the bytes around them stay.
  EXPECT_EQ("a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz",
            FromHandheld("a\x81\x8d\x8f\x90\x9dz"));
  // Every defined byte comes back as itself.
  for (int byte = 1; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const std::string utf8 = FromHandheld(one);
    if (utf8 == "\xef\xbf\xbd") continue;
    size_t replaced = 0;
    EXPECT_EQ(one, ToHandheld(utf8, &replaced)) << byte;
    EXPECT_EQ(0u, replaced);
  }
}

// The note the conduit reads (every ";" a line break there, fold marks too) is cut to
// kMaxHandheldNote bytes, and no more; a note of 4,095 bytes written on the handheld is not cut.
TEST(HandheldCharsetTest, ANoteIsCutToWhatAHandheldRecordHolds) {
  struct Case {
    std::string natural;  // description, CR LF, note
    bool cut;
  } const kCases[] = {
      {"Title\r\n" + std::string(4095, 'n'), false},
      {"Title\r\n" + std::string(6000, 'n'), true},
      {"Title\r\n" + std::string(4000, 'n') + "\r\n" + std::string(500, 'm'), true},
      // A long title: what the conduit does not read as the description counts as note.
      {std::string(100, 'd') + "\r\n" + std::string(4095, 'n'), true},
  };
  for (const Case& c : kCases) {
    std::string folded = FoldText(c.natural);
    const std::string before = folded;
    EXPECT_EQ(before.size() - folded.size(), CutToHandheldNote(&folded));
    EXPECT_EQ(c.cut, folded != before);
    EXPECT_LE(HandheldNoteBytes(folded), kMaxHandheldNote);
    EXPECT_EQ(before.substr(0, folded.size()), folded);
    if (c.cut) {
      EXPECT_GT(HandheldNoteBytes(before.substr(0, folded.size() + 1)), kMaxHandheldNote);
    }
  }
}

}  // namespace
}  // namespace ical_driver
