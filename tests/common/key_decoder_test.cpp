/*
 * Tests KeyDecoder, which turns bytes read from a terminal into key numbers: the negative
 * constants below for named keys and the byte value for plain and control keys. A test feeds
 * bytes, optionally calls inputEnded to mark the pause after a read, then pulls queued keys with
 * hasKey and nextKey. The same key numbers come from keyFromCurses for curses key codes and from
 * keyFromCursesName for terminal-description capability names, and feedCursesKey and feedKey mix
 * such keys into the byte stream.
 */
#include "common/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#define NCURSES_NOMACROS
#include <curses.h>

#include "common/console.h"

namespace zel {
namespace {

// Named keys are negative here, so they never clash with plain keys, which come out as their
// non-negative byte values; F7 to F9 appear inline below as -65 to -67.
constexpr int kF1 = -59, kF2 = -60, kF3 = -61, kF4 = -62, kF5 = -63, kF6 = -64, kF10 = -68;
constexpr int kHome = -71, kUp = -72, kPgUp = -73, kLeft = -75, kRight = -77, kEnd = -79, kDown = -80, kPgDn = -81,
              kIns = -82, kDel = -83;

// Pulls keys in order until hasKey is false, so a key still held, such as an ESC awaiting the
// pause, is not returned.
std::vector<int> drain(KeyDecoder& d) {
  std::vector<int> keys;
  while (d.hasKey()) keys.push_back(d.nextKey());
  return keys;
}

// Feeds the bytes, then the pause that ends the input.
std::vector<int> decode(const std::string& bytes) {
  // A fresh decoder per call, so bytes held back by one case cannot leak into the next.
  KeyDecoder d;
  d.feed(bytes);
  // Settles whatever is still held: a lone ESC then becomes kKeyEsc, and a cut-short sequence such
  // as "\x1b[1;" vanishes.
  d.inputEnded();
  return drain(d);
}

TEST(KeyDecoderTest, TerminalSequencesAndBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {kUp, kDown, kRight, kLeft}},
      {"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {kUp, kDown, kRight, kLeft}},
      {"CSI home end", "\x1b[H\x1b[F", {kHome, kEnd}},
      {"SS3 home end", "\x1bOH\x1bOF", {kHome, kEnd}},
      {"vt220 home end", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {kHome, kEnd, kHome, kEnd}},
      {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {kIns, kDel, kPgUp, kPgDn}},
      {"SS3 F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {kF1, kF2, kF3, kF4}},
      {"vt220 F1-F5", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {kF1, kF2, kF3, kF4, kF5}},
      {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {kF6, -65, -66, -67, kF10}},
      {"linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {kF1, kF2, kF3, kF4, kF5}},
      {"modifiers ignored", "\x1b[1;5A\x1b[1;2P\x1b[3;5~\x1b[5;3~\x1b[1;6H", {kUp, kF1, kDel, kPgUp, kHome}},
      {"rxvt shifted and ctrl", "\x1b[a\x1bOd\x1b[3^\x1b[2$", {kUp, kLeft, kDel, kIns}},
      {"keypad application mode", "\x1bOM\x1bOp\x1bOy\x1bOk", {13, '0', '9', '+'}},
      {"enter backspace tab", "\r\n\x7f\b\t", {13, 13, 8, 8, 9}},
      {"control and plain keys", "a\x01Z ~", {'a', 1, 'Z', ' ', '~'}},
      {"lone esc after pause", "\x1b", {kKeyEsc}},
      {"esc esc", "\x1b\x1b", {kKeyEsc, kKeyEsc}},
      {"esc then key", "\x1bx", {kKeyEsc, 'x'}},
      {"esc then bracket, paused", "\x1b[", {kKeyEsc, '['}},
      {"esc then O, paused", "\x1bO", {kKeyEsc, 'O'}},
      {"keys around a sequence", "x\x1b[Ay", {'x', kUp, 'y'}},
      {"reports of the terminal are no keys", "\x1b[12;40R\x1b[?1;2c\x1b[<0;3;4M\x1b[1;2R", {kF3}},
      {"unknown sequences vanish whole", "\x1b[23~\x1b[Z\x1b[200~\x1b[99~q", {'q'}},
      {"cut-short sequence vanishes", "\x1b[1;", {}},
      {"sequence broken by esc", "\x1b[1\x1b[B", {kDown}},
      {"nul is no key", std::string("\0", 1), {}},
      {"utf-8 in code page 437", "\xC3\xA9\xE2\x88\x9A\xE2\x94\x80\xC3\x9F", {0x82, 251, 196, 0xE1}},
      {"utf-8 outside code page 437", "\xE2\x82\xAC\xE2\x98\xBA\xF0\x9F\x98\x80", {}},
      {"overlong and stray bytes", "\xC1\x81\x80\xFF", {}},
      {"broken utf-8 then a key",
       "\xC3"
       "A",
       {'A'}},
      {"utf-8 cut short", "\xE2\x88", {}},
  };
  for (const Case& c : cases) {
    // The case name tells which row of the table failed.
    EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
  }
}

// ESC alone may start a sequence, so it is held until more bytes or a pause decide what it is.
TEST(KeyDecoderTest, EscWaitsForThePauseBeforeItIsAKey) {
  KeyDecoder d;
  d.feed("\x1b");
  EXPECT_FALSE(d.hasKey());
  EXPECT_TRUE(d.waiting());
  // With nothing queued, nextKey answers kNoKey rather than blocking.
  EXPECT_EQ(d.nextKey(), kNoKey);
  // The rest of the sequence in a later read still makes one key.
  d.feed("[");
  d.feed("6");
  EXPECT_FALSE(d.hasKey());
  d.feed("~");
  EXPECT_EQ(drain(d), std::vector<int>{kPgDn});
  EXPECT_FALSE(d.waiting());

  d.feed("\x1b");
  d.inputEnded();
  EXPECT_FALSE(d.waiting());
  EXPECT_EQ(drain(d), std::vector<int>{kKeyEsc});
  // A second pause with nothing held adds no key.
  d.inputEnded();
  EXPECT_FALSE(d.hasKey());
}

// Only curses special codes map: a plain 'a' gives kNoKey because plain bytes go through feed.
// F11, F12, KEY_RESIZE and KEY_MOUSE give no key, while KEY_F(13) folds onto F1 and KEY_F(34) onto
// F10.
TEST(KeyDecoderTest, CursesKeyCodes) {
  const std::pair<int, int> cases[] = {
      {KEY_UP, kUp},    {KEY_DOWN, kDown},    {KEY_LEFT, kLeft},   {KEY_RIGHT, kRight}, {KEY_HOME, kHome},
      {KEY_END, kEnd},  {KEY_PPAGE, kPgUp},   {KEY_NPAGE, kPgDn},  {KEY_IC, kIns},      {KEY_DC, kDel},
      {KEY_F(1), kF1},  {KEY_F(5), kF5},      {KEY_F(10), kF10},   {KEY_F(11), kNoKey}, {KEY_F(12), kNoKey},
      {KEY_F(13), kF1}, {KEY_F(34), kF10},    {KEY_BACKSPACE, 8},  {KEY_ENTER, 13},     {KEY_A1, kHome},
      {KEY_C3, kPgDn},  {KEY_RESIZE, kNoKey}, {KEY_MOUSE, kNoKey}, {'a', kNoKey},
  };
  for (const auto& [code, key] : cases) EXPECT_EQ(keyFromCurses(code), key) << keyname(code);
}

// A curses key arriving while ESC is held settles the ESC as kKeyEsc first. KEY_RESIZE adds
// nothing, and feedKey queues a key number as it is.
TEST(KeyDecoderTest, CursesKeyAfterAHeldEscMakesBothKeys) {
  KeyDecoder d;
  d.feed("\x1b");
  d.feedCursesKey(KEY_UP);
  d.feedCursesKey(KEY_RESIZE);
  d.feedKey(kF1);
  EXPECT_EQ(drain(d), (std::vector<int>{kKeyEsc, kUp, kF1}));
}

// A name maps only as a known base followed by one modifier digit. A bare base, trailing text, a
// letter instead of the digit, a curses constant name or an empty string all give kNoKey.
TEST(KeyDecoderTest, ModifiedKeysOfTheTerminalDescription) {
  const std::pair<const char*, int> cases[] = {
      {"kUP5", kUp},   {"kDN3", kDown},   {"kLFT2", kLeft},  {"kRIT5", kRight},  {"kHOM6", kHome},
      {"kEND5", kEnd}, {"kPRV3", kPgUp},  {"kNXT5", kPgDn},  {"kIC5", kIns},     {"kDC3", kDel},
      {"kUP", kNoKey}, {"kUP5x", kNoKey}, {"kUPX5", kNoKey}, {"KEY_UP", kNoKey}, {"", kNoKey},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(keyFromCursesName(name), key) << name;
}

}  // namespace
}  // namespace zel
