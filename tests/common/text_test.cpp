/*
 * Checks that blankControlBytes turns control bytes into blanks and passes every other byte
 * through unchanged, keeping the text's length.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

using namespace std::string_literals;

TEST(TextTest, ControlBytesBecomeBlanksAndCodePage437Stays) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text", "plain text"},
      {"\x1B[2J\x1B]0;title\x07", " [2J ]0;title "},
      {"a\0b\r\nc\td\x1A\x7F"s, "a b  c d  "},
      {"\x80\x9B\xB0\xDB\xFF", "\x80\x9B\xB0\xDB\xFF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(blankControlBytes(c.in), c.out) << c.in;
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  const std::string blanked = blankControlBytes(every);
  // Over all 256 values, bytes 0 to 31 become blanks next to the blank at 32, bytes 33 to 126 and
  // 128 to 255 are kept, and 127 is blanked.
  EXPECT_EQ(blanked.substr(0, 33), std::string(33, ' '));
  EXPECT_EQ(blanked.substr(33, 94), every.substr(33, 94));
  EXPECT_EQ(blanked[127], ' ');
  EXPECT_EQ(blanked.substr(128), every.substr(128));
}

}  // namespace
}  // namespace zel
