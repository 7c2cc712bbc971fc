/*
 * Checks the CP437 byte-to-glyph mapping. cp437ToUnicode gives every byte a printable code point,
 * and cp437ToUtf8 turns a byte string into UTF-8 that carries no control byte. appendUtf8 encodes
 * one code point in one to four bytes. cp437FromUnicode maps a typed glyph back to its upper-half
 * byte. Together they let bytes taken from files reach a terminal only as visible characters.
 */
#include "common/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zel {
namespace {

TEST(Cp437Test, GlyphsOfKnownBytes) {
  const std::pair<int, char32_t> cases[] = {
      {0, U' '},         {1, U'\u263A'},    {0x1B, U'\u2190'}, {0x0D, U'\u266A'}, {'A', U'A'},       {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0xB0, U'\u2591'}, {179, U'\u2502'},  {196, U'\u2500'},  {201, U'\u2554'},  {217, U'\u2518'},
      {218, U'\u250C'},  {0xE1, U'\u00DF'}, {251, U'\u221A'},  {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& [byte, glyph] : cases) {
    EXPECT_EQ(cp437ToUnicode(static_cast<uint8_t>(byte)), glyph) << byte;
  }
}

// Byte 0 maps to the space (see the first test), so it may share its glyph with another byte and
// is left out of the uniqueness check.
TEST(Cp437Test, EveryByteHasItsOwnPrintableGlyph) {
  std::set<char32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t cp = cp437ToUnicode(static_cast<uint8_t>(byte));
    EXPECT_GE(cp, 0x20u) << byte;
    EXPECT_FALSE(cp >= 0x7F && cp <= 0x9F) << byte;  // DEL and the C1 controls
    EXPECT_FALSE(cp >= 0xD800 && cp <= 0xDFFF) << byte;
    if (byte != 0) {
      EXPECT_TRUE(seen.insert(cp).second) << "glyph of " << byte << " repeats";
    }
  }
}

TEST(Cp437Test, Utf8NeverCarriesAControlByte) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string utf8 = cp437ToUtf8(all);
  // A byte below 0x20 or equal to 0x7F would be a C0 control or DEL. The lead and continuation
  // bytes of a multi-byte sequence are all 0x80 or more, so these two checks hold for those bytes
  // too.
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    ASSERT_GE(b, 0x20) << i;
    ASSERT_NE(b, 0x7F) << i;
    // A C1 control would be C2 80..C2 9F.
    if (b == 0xC2 && i + 1 < utf8.size()) {
      ASSERT_GE(static_cast<uint8_t>(utf8[i + 1]), 0xA0) << i;
    }
  }
  EXPECT_EQ(cp437ToUtf8("\x1b[2J"), "\xE2\x86\x90[2J");
  EXPECT_EQ(cp437ToUtf8("\xFB ok"), "\xE2\x88\x9A ok");
  // A NUL in the input comes out as a space, matching byte 0's glyph.
  EXPECT_EQ(cp437ToUtf8(std::string("a\0b", 3)), "a b");
}

TEST(Cp437Test, Utf8EncodesEveryLength) {
  std::string out;
  for (char32_t cp : {U'A', U'\u00E9', U'\u2500', U'\U0001F600'}) appendUtf8(out, cp);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x94\x80\xF0\x9F\x98\x80");
}

// Only bytes 0x80 to 0xFF round-trip. A plain ASCII letter, the glyph of a low control byte, or a
// code point outside the table yields -1.
TEST(Cp437Test, TypedCharactersMapBackToTheUpperHalf) {
  for (int byte = 0x80; byte < 256; ++byte) {
    EXPECT_EQ(cp437FromUnicode(cp437ToUnicode(static_cast<uint8_t>(byte))), byte) << byte;
  }
  EXPECT_EQ(cp437FromUnicode(U'A'), -1);
  EXPECT_EQ(cp437FromUnicode(U'\u263A'), -1);  // the glyph of byte 1 is no typed key
  EXPECT_EQ(cp437FromUnicode(U'\u20AC'), -1);
}

}  // namespace
}  // namespace zel
