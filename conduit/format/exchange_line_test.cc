/*
 * Checks the line codec's text rules. Fold turns each CR LF or lone CR into ";", drops a lone LF,
 * turns ";" into ":", and puts a ";" before any byte that follows 60 bytes since the start or the
 * last break. Its answer says whether the whole text fitted the limit. Unfold turns every ";" back
 * into CR LF.
 */
#include "sdk/exchange_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string k60(60, 'a');

TEST(FoldTextTest, FoldsLineBreaksSemicolonsAndLongLines) {
  struct Case {
    const char* what;
    std::string source;
    std::string folded;
  } const kCases[] = {
      {"empty", "", ""},
      {"line break", "Staff meeting\r\nRoom 4", "Staff meeting;Room 4"},
      {"semicolon", "a;b", "a:b"},
      {"lone CR and LF", "a\rb\nc", "a;bc"},
      {"exactly 60 bytes", k60, k60},
      {"61 bytes", k60 + "b", k60 + ";b"},
      {"121 bytes", k60 + k60 + "c", k60 + ";" + k60 + ";c"},
      {"60 bytes then a break", k60 + "\r\nx", k60 + ";;x"},
      {"60 bytes then LF only", k60 + "\n", k60 + ";"},
      {"break resets the count", std::string(50, 'a') + "\r\n" + std::string(60, 'b') + "c",
       std::string(50, 'a') + ";" + std::string(60, 'b') + ";c"},
      {"semicolon counts", std::string(59, 'a') + ";z", std::string(59, 'a') + ":;z"},
  };
  // No case reaches the limit of 9999, so each must answer true. folded starts as "junk" to show
  // that it is replaced, not appended to.
  for (const Case& c : kCases) {
    std::string folded = "junk";
    EXPECT_TRUE(exchange_line::Fold(c.source, 9999, &folded)) << c.what;
    EXPECT_EQ(c.folded, folded) << c.what;
  }
}

TEST(FoldTextTest, StopsBeforeTheLimit) {
  std::string folded;
  // A fold mark is never left at the end without the byte it stands before.
  EXPECT_FALSE(exchange_line::Fold(k60 + "bc", 61, &folded));
  EXPECT_EQ(k60, folded);

  // 20000 bytes stop at exactly 9999 with the first mark at index 60. Ten bytes under a limit of
  // 10 still fit.
  const std::string long_text(20000, 'x');
  EXPECT_FALSE(exchange_line::Fold(long_text, 9999, &folded));
  EXPECT_EQ(9999u, folded.size());
  EXPECT_EQ(';', folded[60]);
  EXPECT_TRUE(exchange_line::Fold(std::string(10, 'x'), 10, &folded));
}

TEST(UnfoldTextTest, TurnsEverySemicolonIntoCrLf) {
  std::string unfolded = "junk";
  // ":" stays as it is, and a trailing ";" still gives CR LF.
  exchange_line::Unfold("a;;b:c;", &unfolded);
  EXPECT_EQ("a\r\n\r\nb:c\r\n", unfolded);
  exchange_line::Unfold("", &unfolded);
  EXPECT_EQ("", unfolded);
}

}  // namespace
